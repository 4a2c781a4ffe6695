// CT and MR overlay values: the slot tables, derived and reformatted slots.
#include "LdTestSupport.h"

using namespace ldtest;

namespace {

// GoogleTest builds a fresh fixture for each test, so every test starts with its own folder and
// configuration. Both live as long as the files loaded in that test. Each Load writes to the same
// name, so a second call replaces the first call's file on disk.
struct OverlayValues : ::testing::Test {
  TempDir dir;
  TestConfig config;

  // Loads a 512 x 512 16-bit image of the modality with the elements.
  std::unique_ptr<LoadedFile> Load(const char* modality,
                                   const std::map<uint32_t, std::pair<std::string, std::string>>& e,
                                   int columns = 512) {
    DicomSpec spec;
    spec.modality = modality;
    spec.rows = 512;
    spec.columns = columns;
    // Two bytes per pixel: 512 columns give 512 * 512 * 2 = 524288 zero bytes. The size_t cast
    // comes first so the whole product is computed in that type.
    spec.pixels.assign(size_t(512) * columns * 2, 0);
    spec.elements = e;
    const auto file = dir / "overlay.dcm";
    // This is EXPECT and not ASSERT because a fatal assertion returns without a value, which does
    // not compile in a function that returns a pointer.
    EXPECT_TRUE(WriteDicom(file, spec));
    return std::make_unique<LoadedFile>(file);
  }
};

struct Slot {
  int slot;
  const char* text;
};

void ExpectSlots(CFxImageInfo* pInfo, std::initializer_list<Slot> slots) {
  // STREQ compares the characters and not the pointers. A mismatch does not stop the loop, so one
  // run reports every wrong slot with its number.
  for (const Slot& s : slots) EXPECT_STREQ(pInfo->GetValue(s.slot), s.text) << "slot " << s.slot;
}

}  // namespace

TEST_F(OverlayValues, CTSlotTable) {
  // Neither a station name nor a KVP element is given, so slots 21 and 10 show what is printed for
  // an absent value.
  auto file = Load("CT", {{Tag(0x0020, 0x1030), {"LO", "Routine"}},
                          {Tag(0x0020, 0x0010), {"SH", "77"}},
                          {Tag(0x0020, 0x0011), {"IS", "3"}},
                          {Tag(0x0020, 0x0013), {"IS", "12"}},
                          {Tag(0x0008, 0x0080), {"LO", "General"}},
                          {Tag(0x0008, 0x1090), {"LO", "Scan9"}},
                          {Tag(0x0018, 0x5100), {"CS", "HFS"}},
                          {Tag(0x0008, 0x103E), {"LO", "Chest"}},
                          {Tag(0x0018, 0x1210), {"SH", "B30f"}},
                          {Tag(0x0018, 0x1151), {"IS", "250"}},
                          {Tag(0x0018, 0x1120), {"DS", "-1.5"}},
                          {Tag(0x0018, 0x0050), {"DS", "5"}},
                          {Tag(0x0020, 0x1041), {"DS", "-120.25"}}});
  // A fatal check, since the slots are read from the first image's info.
  ASSERT_EQ(file->Count(), 1);
  ExpectSlots(file->Info(0), {{16, "Routine"},
                              {17, "Exam 77"},
                              {18, "Series 3"},
                              {19, "Image 12"},
                              {20, "General"},
                              {22, "Scan9"},
                              {21, "Scan9 "},  // no station name: the model and one blank
                              {26, "HFS"},
                              {24, " HFS "},
                              {29, "512"},
                              {28, "512 x 512 x 16"},
                              {32, "Chest"},
                              {9, "B30f"},
                              {10, "kV 0"},  // no KVP
                              {11, "mA 250"},
                              {12, "Tilt : -1.5"},
                              {13, "Slice:5 Loc:-120.25"}});
}

TEST_F(OverlayValues, SizesPrintUnsigned) {
  // Columns above 32767 print as the unsigned number they are: a made-up
  // Columns element on an image of one row.
  DicomSpec spec;
  spec.modality = "CT";
  spec.rows = 1;
  // 40000 does not fit a signed 16-bit number: read that way it would print as -25536.
  spec.columns = 40000;
  // With 8 bits and one row, the 40000 bytes assigned next are exactly one byte per pixel.
  spec.bitsAllocated = spec.bitsStored = 8;
  spec.pixels.assign(40000, 0);
  ASSERT_TRUE(WriteDicom(dir / "wide.dcm", spec));
  LoadedFile wide(dir / "wide.dcm");
  ASSERT_EQ(wide.Count(), 1);
  // Rows print before columns, then the bits.
  EXPECT_STREQ(wide.Info(0)->GetValue(28), "1 x 40000 x 8");
}

// The short label takes the echo number when there is one and the echo time otherwise: number 2
// with time 15 gives e2, no number gives e15. A blank number counts as absent, so time 7.5 gives
// e7.5, while slot 12 prints Echo 0 in both of these cases.
TEST_F(OverlayValues, MRSlotTableAndEchoLabel) {
  struct Case {
    const char* echoNumber;  // null: absent
    const char* echoTime;
    const char* slot12;
    const char* slot3;
  };
  const Case cases[] = {{"2", "15", "Echo 2", "e2"}, {nullptr, "15", "Echo 0", "e15"}, {" ", "7.5", "Echo 0", "e7.5"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.echoNumber ? c.echoNumber : "-");
    std::map<uint32_t, std::pair<std::string, std::string>> e = {
        {Tag(0x0018, 0x0081), {"DS", c.echoTime}}, {Tag(0x0008, 0x1090), {"LO", "Mag"}},
        {Tag(0x0008, 0x1010), {"SH", "ST1"}},      {Tag(0x0018, 0x0024), {"SH", "se2d"}},
        {Tag(0x0018, 0x0023), {"CS", "2D"}},       {Tag(0x0018, 0x0080), {"DS", "500"}},
        {Tag(0x0018, 0x0094), {"DS", "75"}},       {Tag(0x0018, 0x1250), {"SH", "Head"}},
        {Tag(0x0018, 0x0010), {"LO", "Gd"}},       {Tag(0x0018, 0x1314), {"DS", "90"}},
        {Tag(0x0018, 0x0050), {"DS", "4"}},        {Tag(0x0020, 0x1041), {"DS", "10"}}};
    // The element is added only for a non-null number, because a std::string cannot be built from
    // a null pointer.
    if (c.echoNumber) e[Tag(0x0018, 0x0086)] = {"IS", c.echoNumber};
    auto file = Load("MR", e);
    ASSERT_EQ(file->Count(), 1);
    CFxImageInfo* pInfo = file->Info(0);
    // The elements hold no inversion time and no number of averages, so TI and NEX print 0 and
    // their slots are not left empty.
    ExpectSlots(pInfo, {{12, c.slot12},
                        {3, c.slot3},
                        {31, "Mag ST1"},
                        {38, "512 x 512 x 16"},
                        {9, "se2d 2D"},
                        {13, "TR 500"},
                        {15, "TI 0"},
                        {16, "Slice:4 Loc:10"},
                        {23, "Coil: Head"},
                        {24, "Contrast: Gd"},
                        {25, "NEX 0"},
                        {27, "%FOV 75"},
                        {28, "Flip 90"}});
    // The series carries the same label as slot 3, so the two have to change together.
    EXPECT_STREQ(pInfo->GetSeriesInfo()->GetSubsequenceNo(), c.slot3);
  }
}
