// The header listing: value texts by representation, the nesting of sequence
// items, group lines, the private creator, pixel data by bits allocated, and
// files that do not open.
#include "HeaderListing.h"

#include "TagmillTestFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

using Rows = std::vector<CHeaderListing::Row>;

// Emits the low byte first whatever the host's order, so 0x0028 becomes the bytes 28 00, as a
// little endian file holds it.
std::vector<uint8_t> Le16(std::initializer_list<uint16_t> values) {
  std::vector<uint8_t> bytes;
  for (uint16_t v : values) bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8)});
  return bytes;
}

// Copies the values as they lie in memory, so the bytes match a little endian file only on a
// little endian host. T has to be a plain type that memcpy may copy.
template <class T>
std::vector<uint8_t> Raw(std::initializer_list<T> values) {
  std::vector<uint8_t> bytes(values.size() * sizeof(T));
  memcpy(bytes.data(), values.begin(), bytes.size());
  return bytes;
}

// An empty vector may hand out a null pointer, and FormatValue prints "Skipped..." for null. The
// empty literal keeps "no bytes" apart from "not read".
std::string Value(int code, const std::vector<uint8_t>& bytes) {
  return CHeaderListing::FormatValue(code, uint32_t(bytes.size()), bytes.empty() ? static_cast<const void*>("") : bytes.data());
}

TEST(HeaderValues, EachRepresentationAsTheListingPrintsIt) {
  std::vector<uint8_t> hundred(100);
  for (size_t i = 0; i < hundred.size(); ++i) hundred[i] = uint8_t(i);
  std::string first64;
  for (int i = 0; i < 64; ++i) {
    // Two hex digits, a blank and the terminator fill the four characters exactly.
    char b[4];
    snprintf(b, sizeof b, "%02X ", i);
    first64 += b;
  }
  // Counts follow from whole values: 6 bytes of SS are three values, while 12 bytes of FD hold one
  // double and 4 spare bytes that are dropped. In the text cases 0x01 and 0xE9 come out as a dot.
  struct Case {
    const char* what;
    int code;
    std::vector<uint8_t> bytes;
    std::string expected;
  } cases[] = {
      {"SS of 6 bytes: three values", DCM_SS, Raw<int16_t>({-3, 0, 7}), "-3,0,7"},
      {"US", DCM_US, Raw<uint16_t>({65535, 1}), "65535,1"},
      {"UL", DCM_UL, Raw<uint32_t>({4000000000u}), "4000000000"},
      {"SL", DCM_SL, Raw<int32_t>({-70000, 5}), "-70000,5"},
      {"OB of 100 bytes: the first 64", DCM_OB, hundred, "BYTE: " + first64},
      {"OW", DCM_OW, Raw<uint16_t>({0xABCD, 0x0001}), "WORD: ABCD 0001 "},
      {"AT of 4 bytes: group then element", DCM_AT, Le16({0x0028, 0x0010}), "0028 0010"},
      {"AT of 2 bytes: no whole value", DCM_AT, Le16({0x0028}), ""},
      {"FD of 12 bytes: one whole value", DCM_FD, [] {
         auto b = Raw<double>({2.5});
         b.resize(12);
         return b;
       }(), "2.500000"},
      {"FL", DCM_FL, Raw<float>({-1.0f, 0.5f}), "-1.000000,0.500000"},
      {"UN: characters then bytes", DCM_UN, {'A', 0x01, 'z'}, "CHAR: 'A.z'  BYTE: 41 01 7A "},
      {"text", DCM_PN, {'D', 'o', 'e', '^', 0xE9}, "Doe^."},
      {"delimiter", DCM_DLM, {}, "Delimeter"},
  };
  for (const Case& c : cases) EXPECT_EQ(Value(c.code, c.bytes), c.expected) << c.what;
  // A length without a pointer stands for a value that was not loaded, so the text has to say so
  // instead of reading through null.
  EXPECT_EQ(CHeaderListing::FormatValue(DCM_US, 2, nullptr), "Skipped...");
}

class HeaderListingFile : public testing::Test {
 protected:
  // Wraps the data set as an Explicit VR Little Endian file and gathers the rows through the
  // listing's callback. The check on ListFile is not fatal, so a refused file still returns
  // whatever rows arrived.
  Rows List(const tmtest::DataSetBuilder& dataSet) {
    const auto path = m_dir.Write("file.dcm", tmtest::Part10("1.2.840.10008.1.2.1", dataSet.Bytes()));
    Rows rows;
    CHeaderListing listing([&rows](const CHeaderListing::Row& row) { rows.push_back(row); });
    EXPECT_TRUE(listing.ListFile(path.c_str()));
    return rows;
  }
  // Returns the first row whose tag column matches, or null. The pointer goes into the caller's
  // rows, so these must outlive it and stay unchanged.
  static const CHeaderListing::Row* Find(const Rows& rows, const std::string& tag) {
    for (const auto& row : rows)
      if (!row.empty() && row[0] == tag) return &row;
    return nullptr;
  }
  tmtest::TempDir m_dir;
};

TEST_F(HeaderListingFile, SequenceItemsNestAsObjectsWithTheirLevels) {
  tmtest::DataSetBuilder item1, item2, file;
  item1.Text(0x00081150, "UI", "1.2.3");
  item2.Text(0x00081150, "UI", "1.2.4");
  file.Text(0x00080060, "CS", "CT").Sequence(0x00081140, {item1.Bytes(), item2.Bytes()});
  const Rows rows = List(file);
  std::vector<std::string> objects;
  for (const auto& row : rows)
    if (row.size() >= 3 && (row[2].rfind("BEGIN", 0) == 0 || row[2].rfind("END", 0) == 0)) objects.push_back(row[2]);
  // The order matters as much as the levels: the first item closes before the second begins, and
  // the outer object closes last, after both.
  const std::vector<std::string> expected = {"BEGIN Object, level=0", "BEGIN Object, level=1", "END Object, level=1",
                                             "BEGIN Object, level=1", "END Object, level=1", "END Object, level=0"};
  EXPECT_EQ(objects, expected);
  // Fatal, because the next lines index the first row up to its fourth piece.
  ASSERT_GE(rows[0].size(), 4u);
  EXPECT_EQ(rows[0][0], "");
  EXPECT_EQ(rows[0][3].rfind("size=", 0), 0u);
  const auto* modality = Find(rows, "0008 0060");
  ASSERT_NE(modality, nullptr);
  // The code and length are padded with blanks to twelve characters, and the text begins with a
  // blank.
  EXPECT_EQ((*modality)[1], " CS/2       ");
  EXPECT_EQ((*modality)[3], "CT");
  // Each group opens with its line: code UL, length 4, the group's text and length.
  const auto* group = Find(rows, "0008 0000");
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->size(), 8u);
  EXPECT_EQ((*group)[1], " UL/4       ");
  EXPECT_NE((*group)[2].find("(GROUP:"), std::string::npos);
  EXPECT_EQ((*group)[3], (*group)[7]);
}

TEST_F(HeaderListingFile, PrivateCreatorAndPixelDataByBitsAllocated) {
  tmtest::DataSetBuilder file;
  // The text has 11 characters and DICOM values have even length, so a blank is added. That is why
  // the listing shows length 12 and a trailing blank.
  file.Text(0x37110010, "LO", "ANY CREATOR");
  file.Add(0x7FE00010, "OW", Le16({1, 2, 3}));
  const Rows rows = List(file);
  const auto* creator = Find(rows, "3711 0010");
  ASSERT_NE(creator, nullptr);
  EXPECT_EQ((*creator)[1], " LO/12      ");
  EXPECT_EQ((*creator)[2].substr(0, 14), "QOR Creator ID");
  EXPECT_EQ((*creator)[3], "ANY CREATOR ");
  const auto* pixels = Find(rows, "7FE0 0010");
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ((*pixels)[3], "WORD: 0001 0002 0003 ");
  const auto* group = Find(rows, "7FE0 0000");
  ASSERT_NE(group, nullptr);
  EXPECT_NE((*group)[2].find("OFFSET:"), std::string::npos);
}

// For pixel data the bits allocated decide: 16 gives OW, while 8 and 12 give OB. For 0028 0106 the
// pixel representation decides: 0 gives US, 1 gives SS, and 2 leaves XS unsettled. A code that is
// already definite, such as US, stays even when the representation says signed.
TEST(HeaderSettle, ImageDependentCodesFollowTheImage) {
  struct Case {
    uint16_t bits, representation;
    uint32_t tag;
    int code, expected;
  } cases[] = {
      {8, 0, 0x7FE00010, DCM_XS, DCM_OB},  {16, 0, 0x7FE00010, DCM_XS, DCM_OW}, {12, 0, 0x7FE00010, DCM_XS, DCM_OB},
      {8, 0, 0x7FE00010, DCM_OX, DCM_OB},  {16, 1, 0x7FE00010, DCM_OX, DCM_OW}, {16, 0, 0x00280106, DCM_XS, DCM_US},
      {16, 1, 0x00280106, DCM_XS, DCM_SS}, {16, 2, 0x00280106, DCM_XS, DCM_XS}, {16, 1, 0x00280106, DCM_US, DCM_US},
  };
  for (const Case& c : cases) {
    // Zeroed first, so that just the two fields set below can steer the result.
    DCM_OBJECT object{};
    object.bitsAllocated = c.bits;
    object.pixelRepresentation = c.representation;
    EXPECT_EQ(CHeaderListing::SettleCode(object, c.tag, c.code), c.expected) << c.bits << " " << c.tag;
  }
}

// Covers junk content, a missing path and a folder. Besides the false result, no row may arrive,
// not even the outer object's begin line.
TEST(HeaderListingRefusals, FilesThatDoNotOpenListNothing) {
  tmtest::TempDir dir;
  const auto junk = dir.Write("junk.dcm", std::vector<uint8_t>(300, 0x5A));
  for (const std::filesystem::path& path : {junk, dir.Path() / "missing.dcm", dir.Path()}) {
    int rows = 0;
    CHeaderListing listing([&rows](const CHeaderListing::Row&) { ++rows; });
    EXPECT_FALSE(listing.ListFile(path.c_str())) << path;
    EXPECT_EQ(rows, 0);
  }
}

// Begin and end lines have to balance for refused files too, so a listing must not stop halfway
// and leave an object open.
TEST(HeaderListingRefusals, EveryPydicomFileListsOrIsRefused) {
  TM_REQUIRE_PYDICOM();
  int listed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(tmtest::PydicomFiles())) {
    if (!entry.is_regular_file()) continue;
    int begins = 0, ends = 0;
    CHeaderListing listing([&](const CHeaderListing::Row& row) {
      if (row.size() > 2 && row[2].rfind("BEGIN Object", 0) == 0) ++begins;
      if (row.size() > 2 && row[2].rfind("END Object", 0) == 0) ++ends;
      for (const auto& piece : row) EXPECT_LE(piece.size(), 511u + 45u);
    });
    if (listing.ListFile(entry.path().c_str())) ++listed;
    EXPECT_EQ(begins, ends) << entry.path();
  }
  // Without this floor the test would also pass if each file were refused.
  EXPECT_GT(listed, 50);
}

}  // namespace
