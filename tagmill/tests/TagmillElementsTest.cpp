// Element access, module getters, compression history, cine rule, the header
// walk and the dictionary.
#include "TagmillTestFiles.h"

#include <cstring>
#include <fstream>
#include <map>

using namespace tmtest;
namespace fs = std::filesystem;

namespace {

// Checks tagmill's element access against pydicom's sample files and against small data sets built
// in memory. Most tests open a file, query it through the C interface and compare the text or
// integers that come back; the walk tests go through the group, element and sequence lists
// themselves, and the dictionary tests need no file. TextOf turns a null pointer into a visible
// marker, so that a missing element fails a comparison with real text instead of crashing it.
std::string TextOf(DCM_OBJECT* ds, uint32_t tag) {
  const char* p = static_cast<const char*>(diobj_get_element_by_ptr(tag, ds, 0));
  return p ? p : "<null>";
}

TEST(TagmillElements, ModuleGettersReadTheLoadersElements) {
  TM_REQUIRE_PYDICOM();
  OpenFile f(PydicomFiles() / "CT_small.dcm");
  ASSERT_EQ(f.rc, TM_OK);
  DIOBJ_CS cs;
  ASSERT_EQ(diobj_gen_series_mand1_get_modality(f.ds, cs), TM_OK);
  EXPECT_STREQ(cs, "CT");
  // The array sizes follow the number of values in each element: two spacings, three coordinates,
  // six cosines.
  DIOBJ_DS spacing[2], position[3], cosines[6], thickness, location;
  ASSERT_EQ(diobj_image_plane_mand1_get_pixel_spacing(f.ds, spacing), TM_OK);
  // Decimal strings are compared as text, so the getters must hand over the digits as the file has
  // them, without a round trip through a floating-point number.
  EXPECT_STREQ(spacing[0], "0.661468");
  EXPECT_STREQ(spacing[1], "0.661468");
  ASSERT_EQ(diobj_image_plane_mand1_get_image_position(f.ds, position), TM_OK);
  EXPECT_STREQ(position[2], "-75.699997");
  ASSERT_EQ(diobj_image_plane_mand1_get_image_orientation(f.ds, cosines), TM_OK);
  EXPECT_STREQ(cosines[0], "1.000000");
  // The first three cosines are the row direction and the next three the column direction, so ones
  // at index 0 and 4 mean that rows run along x and columns along y.
  EXPECT_STREQ(cosines[4], "1.000000");
  ASSERT_EQ(diobj_image_plane_mand2_get_slice_thickness(f.ds, thickness), TM_OK);
  EXPECT_STREQ(thickness, "5.000000");
  ASSERT_EQ(diobj_image_plane_opt3_get_slice_location(f.ds, location), TM_OK);
  EXPECT_STREQ(location, "-77.2040634155");
  int number = 0;
  ASSERT_EQ(diobj_sc_iod_gen_series_mand2_get_series_number(f.ds, &number), TM_OK);
  EXPECT_EQ(number, 1);
  ASSERT_EQ(diobj_gen_image_mand2_get_image_number(f.ds, &number), TM_OK);
  EXPECT_EQ(number, 1);
  DIOBJ_DA date;
  DIOBJ_TM time;
  ASSERT_EQ(diobj_gen_image_mand2C_get_image_date(f.ds, date), TM_OK);
  EXPECT_STREQ(date, "19970430");
  ASSERT_EQ(diobj_gen_image_mand2C_get_image_time(f.ds, time), TM_OK);
  EXPECT_STREQ(time, "113008");
  DIOBJ_UI uid;
  ASSERT_EQ(diobj_meta_info_mand1_get_transfer_syntax_UID(f.meta, uid), TM_OK);
  EXPECT_STREQ(uid, "1.2.840.10008.1.2.1");
  ASSERT_EQ(diobj_sc_iod_gen_series_mand1_get_series_instance_UID(f.ds, uid), TM_OK);
  EXPECT_GT(std::strlen(uid), 10u);
  // absent elements
  DIOBJ_CS directions[2];
  // An absent element has its own error code, so a caller can tell it from an empty value.
  EXPECT_EQ(diobj_gen_image_mand2C_get_patient_orientation(f.ds, directions), TM_ERR_ELEMENT_MISSING);
  EXPECT_EQ(diobj_gen_series_opt3_get_body_part_examined(f.ds, cs), TM_ERR_ELEMENT_MISSING);
}

// The caller has to know the kind of element: text comes as a C string, a 16-bit number as a
// pointer to an integer.
TEST(TagmillElements, ElementPointersGiveTextOrIntegers) {
  TM_REQUIRE_PYDICOM();
  OpenFile f(PydicomFiles() / "CT_small.dcm");
  ASSERT_EQ(f.rc, TM_OK);
  // Multiple values stay in one string, parted by the backslash that the file uses.
  EXPECT_EQ(TextOf(f.ds, 0x00080008), "ORIGINAL\\PRIMARY\\AXIAL");
  EXPECT_EQ(TextOf(f.ds, 0x00080060), "CT");
  const auto* rows = static_cast<const int16_t*>(diobj_get_element_by_ptr(0x00280010, f.ds, 0));
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(*rows, 128);
  // The sum is the private tag (0009,7010), which the file is expected to lack.
  EXPECT_EQ(diobj_get_element_by_ptr(0x00090010 + 0x7000, f.ds, 0), nullptr);
  // Pixel data is not handed out by this call; it is reached through the image functions.
  EXPECT_EQ(diobj_get_element_by_ptr(0x7FE00010, f.ds, 0), nullptr);
}

// The twins differ from the reference in explicit or implicit representation, byte order or pixel
// compression, none of which may show in the values.
TEST(TagmillElements, EveryEncodingReadsTheSameValues) {
  TM_REQUIRE_PYDICOM();
  // These are text elements, so TextOf can compare them; Rows and Bits Allocated are binary and
  // are compared as integers further down.
  const uint32_t tags[] = {0x00080060, 0x00100010, 0x00200013, 0x00280030, 0x00281050, 0x00181314};
  OpenFile reference(PydicomFiles() / "MR_small.dcm");
  ASSERT_EQ(reference.rc, TM_OK);
  for (const char* twin : {"MR_small_implicit.dcm", "MR_small_bigendian.dcm", "MR_small_RLE.dcm"}) {
    SCOPED_TRACE(twin);
    OpenFile f(PydicomFiles() / twin);
    ASSERT_EQ(f.rc, TM_OK);
    for (uint32_t tag : tags) EXPECT_EQ(TextOf(f.ds, tag), TextOf(reference.ds, tag)) << std::hex << tag;
    // Both are stored as two-byte numbers, so the big-endian twin agrees only if its bytes were
    // swapped on reading.
    for (uint32_t tag : {0x00280010u, 0x00280100u}) {
      const auto* a = static_cast<const int16_t*>(diobj_get_element_by_ptr(tag, f.ds, 0));
      const auto* b = static_cast<const int16_t*>(diobj_get_element_by_ptr(tag, reference.ds, 0));
      ASSERT_TRUE(a && b);
      EXPECT_EQ(*a, *b);
    }
  }
}

TEST(TagmillElements, BareDataSetsOpenWithTheSecondSuccessCode) {
  TM_REQUIRE_PYDICOM();
  for (const char* file : {"ExplVR_BigEndNoMeta.dcm", "ExplVR_LitEndNoMeta.dcm"}) {
    SCOPED_TRACE(file);
    OpenFile f(PydicomFiles() / file);
    // TM_OPENED_WITHOUT_META is a success too, so callers that test for TM_OK alone would turn
    // these files away. The meta pointer is then null and there is no transfer syntax to ask for.
    ASSERT_EQ(f.rc, TM_OPENED_WITHOUT_META);
    EXPECT_EQ(f.meta, nullptr);
    // A readable modality shows that the byte order was worked out from the data set itself, as no
    // header states it.
    EXPECT_NE(TextOf(f.ds, 0x00080060), "<null>");
  }
}

TEST(TagmillElements, CompressionHistoryFollowsTheEncoding) {
  TM_REQUIRE_PYDICOM();
  struct Case {
    const char* file;
    int lossy;
    // Null leaves the method text unchecked for that file.
    const char* method;
    bool compressed;
  };
  const Case cases[] = {
      {"MR_small.dcm", 0, "Uncompressed", false},
      {"MR_small_RLE.dcm", 0, "RLE", true},
      {"MR_small_jp2klossless.dcm", 0, "JPEG 2000 Lossless", true},
      {"JPGExtended.dcm", 1, nullptr, true},
      {"image_dfl.dcm", 0, "Deflate", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    OpenFile f(PydicomFiles() / c.file);
    ASSERT_EQ(f.rc, TM_OK);
    DIF_CMP_HISTORY h;
    ASSERT_EQ(dif_cmp_get_compression_history(f.meta, f.ds, &h), TM_OK);
    EXPECT_EQ(h.lossy, c.lossy);
    // Quality is 100 for lossless encodings and 0 for lossy ones.
    EXPECT_EQ(h.quality, c.lossy ? 0 : 100);
    if (c.method) { EXPECT_STREQ(h.method, c.method); }
    EXPECT_LE(std::strlen(h.method), size_t(DIF_CMP_METHOD_LEN));
    // Deflate packs the data set as a whole and not the pixel data, so it counts as uncompressed
    // here and its factor must be exactly 1. For the others the ratio depends on the image, so
    // only the lower bound is checked.
    if (c.compressed) {
      EXPECT_GE(h.factor, 1);
    } else {
      EXPECT_EQ(h.factor, 1);
    }
  }
}

TEST(TagmillElements, CineNeedsFramesAndATimingElement) {
  struct Case {
    const char* name;
    const char* frames;
    uint32_t timing;  // 0: none
    int cine;
  };
  // The last two rows each drop one of the two conditions: three frames with no timing element,
  // then a timing element with a single frame.
  const Case cases[] = {
      {"frame time", "30", 0x00181063, 1},
      {"frame time vector", "3", 0x00181065, 1},
      {"cine rate", "3", 0x00180040, 1},
      {"frames without timing", "3", 0, 0},
      {"one frame with frame time", "1", 0x00181063, 0},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataSetBuilder b;
    b.Text(0x00080060, "CS", "US");
    // Cine rate is an integer string (IS), while frame time and its vector are decimal strings
    // (DS), hence the separate branches.
    if (c.timing == 0x00180040) b.Text(c.timing, "IS", "25");
    b.Text(0x00280008, "IS", c.frames);
    if (c.timing && c.timing != 0x00180040) b.Text(c.timing, "DS", "33");
    OpenFile f(dir.Write("cine.dcm", Part10("1.2.840.10008.1.2.1", b.Bytes())));
    ASSERT_EQ(f.rc, TM_OK);
    // Starts at a value that is neither answer, so a getter that succeeds without writing the
    // result is caught.
    int cine = -1;
    ASSERT_EQ(diobj_is_cine(f.ds, &cine), TM_OK);
    EXPECT_EQ(cine, c.cine);
  }
}

// ---- header walk ---------------------------------------------------------------

struct Walked {
  // One element of the flattened tree. level is 0 for the data set itself and grows by one for
  // each sequence entered.
  uint32_t tag;
  int vr;
  int level;
  int64_t offset;
};

// Records a sequence before the elements of its items, which gives file order. The lists keep
// their own cursor: LST_Position sets it and LST_Next moves on from there, so the objects cannot
// be const. Recursion goes through the lists of the item's own object and leaves the outer cursors
// alone.
void Walk(DCM_OBJECT* obj, int level, std::vector<Walked>& out, std::vector<int>& groupsSeen) {
  LST_HEAD** groups = &obj->groupList;
  for (auto* g = static_cast<DCM_GROUP_ITEM*>(LST_Head(groups)); g;
       g = static_cast<DCM_GROUP_ITEM*>(LST_Next(groups))) {
    LST_Position(groups, g);
    groupsSeen.push_back(g->group);
    LST_HEAD** elements = &g->elementList;
    for (auto* e = static_cast<DCM_ELEMENT_ITEM*>(LST_Head(elements)); e;
         e = static_cast<DCM_ELEMENT_ITEM*>(LST_Next(elements))) {
      LST_Position(elements, e);
      out.push_back({e->element.tag, e->element.representation, level, e->element.fileOffset});
      if (e->element.representation == DCM_SQ) {
        LST_HEAD** items = &e->element.d.sq;
        for (auto* it = static_cast<DCM_SEQUENCE_ITEM*>(LST_Head(items)); it;
             it = static_cast<DCM_SEQUENCE_ITEM*>(LST_Next(items))) {
          LST_Position(items, it);
          Walk(it->object, level + 1, out, groupsSeen);
        }
      }
    }
  }
}

TEST(TagmillWalk, SequencesNestInFileOrderWithOffsets) {
  DataSetBuilder inner;
  inner.Text(0x00100020, "LO", "ID1");
  DataSetBuilder item1, item2;
  // The first item holds a nested sequence and the second does not, so the walk has to go down two
  // levels and come back up twice.
  item1.Text(0x00081150, "UI", "1.2.3").Sequence(0x00081199, {inner.Bytes()});
  item2.Text(0x00081150, "UI", "1.2.4");
  DataSetBuilder b;
  b.Text(0x00080060, "CS", "MR").Sequence(0x00081140, {item1.Bytes(), item2.Bytes()}).Text(0x00100010, "PN", "Doe^J");
  TempDir dir;
  // Kept beside the written file so that the reported offsets can be looked up in the same bytes.
  const std::vector<uint8_t> bytes = Part10("1.2.840.10008.1.2.1", b.Bytes());
  DCM_OBJECT* obj = nullptr;
  ASSERT_EQ(DCM_OpenFile(dir.Write("walk.dcm", bytes).c_str(), DCM_OPEN_DEFAULT, &obj), TM_OK);
  std::vector<Walked> walked;
  std::vector<int> groups;
  Walk(obj, 0, walked, groups);
  // Tag and level in the order of the walk: level 2 is the nested item, the second 0x00081150
  // belongs to the second item, and the last entry is back at the top.
  const std::vector<std::pair<uint32_t, int>> expected = {
      {0x00080060, 0}, {0x00081140, 0}, {0x00081150, 1}, {0x00081199, 1},
      {0x00100020, 2}, {0x00081150, 1}, {0x00100010, 0},
  };
  ASSERT_EQ(walked.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(walked[i].tag, expected[i].first) << i;
    EXPECT_EQ(walked[i].level, expected[i].second) << i;
    // the offset points at the element's tag in the file
    const int64_t at = walked[i].offset;
    ASSERT_GE(at, 0);
    // Explicit little endian stores the group first, low byte first: 0x00081140 lies in the file
    // as 08 00 40 11.
    EXPECT_EQ(bytes[size_t(at)] | bytes[size_t(at) + 1] << 8, int(walked[i].tag >> 16)) << i;
    EXPECT_EQ(bytes[size_t(at) + 2] | bytes[size_t(at) + 3] << 8, int(walked[i].tag & 0xFFFF)) << i;
  }
  EXPECT_EQ(walked[1].vr, DCM_SQ);
  EXPECT_EQ(groups.front(), 0x0008);
  diobj_close_dcm_object(&obj);
  // Closing also clears the caller's pointer.
  EXPECT_EQ(obj, nullptr);
}

TEST(TagmillWalk, PixelOffsetAndValuesMatchTheFile) {
  TM_REQUIRE_PYDICOM();
  for (const char* file : {"MR_small.dcm", "MR_small_bigendian.dcm"}) {
    SCOPED_TRACE(file);
    const fs::path path = PydicomFiles() / file;
    DCM_OBJECT* obj = nullptr;
    ASSERT_EQ(DCM_OpenFile(path.c_str(), DCM_OPEN_DEFAULT, &obj), TM_OK);
    // The offset is that of the first pixel byte, past the tag, representation and length of the
    // element.
    const int offset = DCM_GetPixelOffset(obj);
    ASSERT_GT(offset, 0);
    // 64 x 64 samples of two bytes, 8192 bytes in all.
    std::vector<char> raw(64 * 64 * 2);
    std::ifstream in(path, std::ios::binary);
    in.seekg(offset);
    ASSERT_TRUE(in.read(raw.data(), std::streamsize(raw.size())));
    const Decoded d = DecodeFile(path);
    ASSERT_EQ(d.rc, TM_OK);
    const bool big = std::string(file) == "MR_small_bigendian.dcm";
    // i ^ 1 swaps the neighbours in each pair. Byte 0 of a big-endian file is the high byte of the
    // first sample, which the decoded block holds at index 1, and byte 1 is found at index 0.
    for (size_t i = 0; i < raw.size(); ++i) ASSERT_EQ(uint8_t(raw[i]), d.bytes[big ? i ^ 1 : i]) << i;
    // values of binary elements come in host order whatever the file's
    std::vector<Walked> walked;
    std::vector<int> groups;
    Walk(obj, 0, walked, groups);
    LST_HEAD** gl = &obj->groupList;
    // Without this flag the test would pass if the walk never came upon Rows.
    bool foundRows = false;
    for (auto* g = static_cast<DCM_GROUP_ITEM*>(LST_Head(gl)); g; g = static_cast<DCM_GROUP_ITEM*>(LST_Next(gl))) {
      LST_Position(gl, g);
      if (g->group != 0x0028) continue;
      LST_HEAD** el = &g->elementList;
      for (auto* e = static_cast<DCM_ELEMENT_ITEM*>(LST_Head(el)); e;
           e = static_cast<DCM_ELEMENT_ITEM*>(LST_Next(el))) {
        LST_Position(el, e);
        if (e->element.tag == 0x00280010) {
          uint16_t v;
          // Copied out, so the value needs no particular alignment. Left unswapped, the big-endian
          // 00 40 would read as 16384 instead of 64 on a little-endian host.
          std::memcpy(&v, e->element.d.ot, 2);
          EXPECT_EQ(v, 64);
          EXPECT_STREQ(e->element.description, "Rows");
          foundRows = true;
        }
      }
    }
    EXPECT_TRUE(foundRows);
    diobj_close_dcm_object(&obj);
  }
}

TEST(TagmillDictionary, NamesAndValueRepresentations) {
  struct Seen {
    std::string name;
    int vr = -1;
  } seen;
  // The lambda captures nothing and gets its target through ctx, so it can serve as a plain C
  // callback.
  auto element = [](uint32_t, const char* d, int vr, void* ctx) {
    static_cast<Seen*>(ctx)->name = d;
    static_cast<Seen*>(ctx)->vr = vr;
  };
  ASSERT_EQ(DCM_ElementDictionary(0x00100010, &seen, element), TM_OK);
  EXPECT_EQ(seen.name, "Patient's Name");
  EXPECT_EQ(seen.vr, DCM_PN);
  ASSERT_EQ(DCM_ElementDictionary(0x7FE00010, &seen, element), TM_OK);
  // Pixel data may be OB or OW, so the dictionary answers with a code that covers both; DCM_XS
  // below does the same for US or SS.
  EXPECT_EQ(seen.vr, DCM_OX);
  ASSERT_EQ(DCM_ElementDictionary(0x00280106, &seen, element), TM_OK);
  EXPECT_EQ(seen.vr, DCM_XS);
  // Odd groups are private and have no standard entry.
  EXPECT_EQ(DCM_ElementDictionary(0x00091001, &seen, element), TM_ERR_NOT_IN_DICTIONARY);
  ASSERT_EQ(DCM_ElementDictionary(0x60020010, &seen, element), TM_OK);  // repeating group
  EXPECT_EQ(seen.vr, DCM_US);

  std::string group;
  auto groupCallback = [](uint16_t, const char* d, void* ctx) { *static_cast<std::string*>(ctx) = d; };
  ASSERT_EQ(DCM_GroupDictionary(0x0010, &group, groupCallback), TM_OK);
  EXPECT_FALSE(group.empty());
  EXPECT_EQ(DCM_GroupDictionary(0x7777, &group, groupCallback), TM_ERR_NOT_IN_DICTIONARY);

  DCM_ELEMENT e{};
  // Only the tag is set; the lookup has to fill in the description and the representation.
  e.tag = 0x00280010;
  ASSERT_EQ(DCM_LookupElement(&e), TM_OK);
  EXPECT_STREQ(e.description, "Rows");
  EXPECT_EQ(e.representation, DCM_US);

  const std::pair<int, const char*> vrs[] = {{DCM_SQ, "SQ"}, {DCM_SS, "SS"}, {DCM_US, "US"}, {DCM_UL, "UL"},
                                             {DCM_XS, "xs"}, {DCM_OB, "OB"}, {DCM_OW, "OW"}, {999, "??"}};
  for (const auto& [code, text] : vrs) EXPECT_STREQ(DCM_LookupShortVR(code), text);
}

TEST(TagmillDictionary, TransferSyntaxesMapToCompressionTypes) {
  // Byte order and explicit or implicit form do not matter for the type: the native syntaxes share
  // DIF_CMP_NONE. The two lossless JPEG processes keep separate types.
  const std::pair<const char*, int> known[] = {
      {"1.2.840.10008.1.2", DIF_CMP_NONE},
      {"1.2.840.10008.1.2.2", DIF_CMP_NONE},
      {"1.2.840.10008.1.2.1.99", DIF_CMP_DEFLATE},
      {"1.2.840.10008.1.2.4.50", DIF_CMP_JPEG_BASELINE},
      {"1.2.840.10008.1.2.4.51", DIF_CMP_JPEG_EXTENDED},
      {"1.2.840.10008.1.2.4.57", DIF_CMP_JPEG_LOSSLESS},
      {"1.2.840.10008.1.2.4.70", DIF_CMP_JPEG_LOSSLESS_SV1},
      {"1.2.840.10008.1.2.4.80", DIF_CMP_JPEG_LS_LOSSLESS},
      {"1.2.840.10008.1.2.4.81", DIF_CMP_JPEG_LS_NEAR},
      {"1.2.840.10008.1.2.4.90", DIF_CMP_J2K_LOSSLESS},
      {"1.2.840.10008.1.2.4.91", DIF_CMP_J2K},
      {"1.2.840.10008.1.2.5", DIF_CMP_RLE},
      {"1.2.840.10008.1.2.1\0", DIF_CMP_NONE},
  };
  for (const auto& [uid, type] : known) {
    int t = -1;
    EXPECT_EQ(dif_cmp_get_type(uid, &t), TM_OK) << uid;
    EXPECT_EQ(t, type) << uid;
  }
  int t;
  // Two kinds of refusal: a UID that is known as a transfer syntax but cannot be decoded, and one
  // that is not known at all.
  EXPECT_EQ(dif_cmp_get_type("1.2.840.10008.1.2.4.100", &t), TM_ERR_UNSUPPORTED_SYNTAX);
  EXPECT_EQ(dif_cmp_get_type("1.2.3", &t), TM_ERR_UNKNOWN_UID);
  // An unlisted code must not borrow the text of a listed one.
  EXPECT_STRNE(tagmill_code_text(TM_ERR_UNKNOWN_UID), tagmill_code_text(0x12345678));
}

}  // namespace
