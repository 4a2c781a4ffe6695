/*
 * Finds and decodes the pydicom files and writes DICOM files byte by byte for cases those files do
 * not cover. DataSetBuilder appends encoded elements to one buffer in call order, so callers add
 * tags in ascending order themselves. Part10 puts the preamble and meta group in front of such a
 * buffer, TempDir::Write stores the result, and DecodeFile or OpenFile reads it back through the
 * library. The builder only encodes: it does not check tags, value representations or values
 * against each other.
 */
#include "TagmillTestFiles.h"

#include <cstring>
#include <fstream>
#include <random>

namespace tmtest {

namespace fs = std::filesystem;

// The error_code overload keeps a missing or unreadable folder from throwing; it gives the same
// empty path as an unset PYDICOM_DATA_DIR.
fs::path PydicomFiles() {
  const fs::path dir = fs::path(PYDICOM_DATA_DIR) / "test_files";
  std::error_code ec;
  return std::string(PYDICOM_DATA_DIR).empty() || !fs::is_directory(dir, ec) ? fs::path() : dir;
}

Decoded DecodeFile(const fs::path& file, int frame) {
  Decoded d;
  DIOBJ_META* meta = nullptr;
  DCM_OBJECT* ds = nullptr;
  d.open = diobj_open_from_file(file.c_str(), &meta, &ds);
  // A file without meta information still counts as opened. It has no transfer syntax to look up,
  // so decoding goes on with DIF_CMP_NONE.
  if (d.open != TM_OK && d.open != TM_OPENED_WITHOUT_META) {
    d.rc = d.open;
    return d;
  }
  int type = DIF_CMP_NONE;
  DIF_IMAGE_INFO* info = nullptr;
  void* block = nullptr;
  d.rc = dif_get_image_info(ds, &info);
  if (d.rc == TM_OK && meta) {
    DIOBJ_UI uid;
    d.rc = diobj_meta_info_mand1_get_transfer_syntax_UID(meta, uid);
    if (d.rc == TM_OK) d.rc = dif_cmp_get_type(uid, &type);
  }
  if (d.rc == TM_OK) d.rc = dif_get_image_data_at(ds, info, type, frame, &block);
  if (d.rc == TM_OK) {
    // Info and pixels are copied out here because both library buffers are released below, before
    // the caller sees the result.
    d.info = *info;
    const size_t size =
        size_t(info->rows) * size_t(info->columns) * size_t(info->samplesPerPixel) * size_t(info->bitsAllocated / 8);
    d.bytes.assign(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + size);
  }
  // These releases run after a failed step too, when block or info may still be null.
  dif_free_image_data(&block);
  dif_free_image_info(&info);
  diobj_close_meta_info(&meta);
  diobj_close_dcm_object(&ds);
  return d;
}

OpenFile::OpenFile(const fs::path& file) { rc = diobj_open_from_file(file.c_str(), &meta, &ds); }

OpenFile::~OpenFile() {
  diobj_close_meta_info(&meta);
  diobj_close_dcm_object(&ds);
}

namespace {

void Put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, uint16_t(v));
  Put16(b, uint16_t(v >> 16));
}

// The group goes before the element, each little endian: 0x00280010 becomes 28 00 10 00. Writing
// the tag with Put32 would swap the two halves.
void PutTag(std::vector<uint8_t>& b, uint32_t tag) {
  Put16(b, uint16_t(tag >> 16));
  Put16(b, uint16_t(tag));
}

// These representations take two reserved bytes and a 32-bit length; the others get a 16-bit
// length, so their values must stay below 65536 bytes.
bool LongForm(const std::string& vr) {
  return vr == "OB" || vr == "OW" || vr == "SQ" || vr == "UN" || vr == "UT" || vr == "OF";
}

}  // namespace

DataSetBuilder& DataSetBuilder::Add(uint32_t tag, const char* vr, const std::vector<uint8_t>& value) {
  PutTag(m_bytes, tag);
  m_bytes.push_back(uint8_t(vr[0]));
  m_bytes.push_back(uint8_t(vr[1]));
  if (LongForm(vr)) {
    Put16(m_bytes, 0);
    Put32(m_bytes, uint32_t(value.size()));
  } else {
    Put16(m_bytes, uint16_t(value.size()));
  }
  m_bytes.insert(m_bytes.end(), value.begin(), value.end());
  return *this;
}

DataSetBuilder& DataSetBuilder::Text(uint32_t tag, const char* vr, std::string text) {
  if (text.size() % 2) text.push_back(std::string(vr) == "UI" ? '\0' : ' ');
  return Add(tag, vr, std::vector<uint8_t>(text.begin(), text.end()));
}

DataSetBuilder& DataSetBuilder::US(uint32_t tag, std::vector<uint16_t> values) {
  std::vector<uint8_t> v;
  for (uint16_t x : values) Put16(v, x);
  return Add(tag, "US", v);
}

DataSetBuilder& DataSetBuilder::Words(uint32_t tag, const std::vector<uint16_t>& words) {
  std::vector<uint8_t> v;
  for (uint16_t x : words) Put16(v, x);
  return Add(tag, "OW", v);
}

DataSetBuilder& DataSetBuilder::Sequence(uint32_t tag, const std::vector<std::vector<uint8_t>>& items) {
  PutTag(m_bytes, tag);
  m_bytes.push_back('S');
  m_bytes.push_back('Q');
  Put16(m_bytes, 0);
  // Undefined length means a reader finds the end by the delimiters written below. With no items,
  // the result is a 12-byte header and an 8-byte sequence delimiter.
  Put32(m_bytes, 0xFFFFFFFF);
  for (const auto& item : items) {
    PutTag(m_bytes, 0xFFFEE000);
    Put32(m_bytes, 0xFFFFFFFF);
    m_bytes.insert(m_bytes.end(), item.begin(), item.end());
    PutTag(m_bytes, 0xFFFEE00D);
    Put32(m_bytes, 0);
  }
  PutTag(m_bytes, 0xFFFEE0DD);
  Put32(m_bytes, 0);
  return *this;
}

DataSetBuilder& DataSetBuilder::Raw(const std::vector<uint8_t>& bytes) {
  m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
  return *this;
}

std::vector<uint8_t> Part10(const std::string& transferSyntax, const std::vector<uint8_t>& dataSet) {
  DataSetBuilder meta;
  meta.Add(0x00020001, "OB", {0, 1});
  meta.Text(0x00020002, "UI", "1.2.840.10008.5.1.4.1.1.7");
  meta.Text(0x00020003, "UI", "1.2.3.4");
  meta.Text(0x00020010, "UI", transferSyntax);
  std::vector<uint8_t> out(128, 0);
  out.insert(out.end(), {'D', 'I', 'C', 'M'});
  DataSetBuilder group;
  std::vector<uint8_t> length;
  // The group length counts the bytes after its own element, so the other meta elements must be
  // complete before it is built.
  Put32(length, uint32_t(meta.Bytes().size()));
  group.Add(0x00020000, "UL", length);
  out.insert(out.end(), group.Bytes().begin(), group.Bytes().end());
  out.insert(out.end(), meta.Bytes().begin(), meta.Bytes().end());
  out.insert(out.end(), dataSet.begin(), dataSet.end());
  return out;
}

DataSetBuilder GreyImage(int rows, int columns, int bitsStored, int pixelRepresentation, const char* photometric) {
  DataSetBuilder b;
  b.Text(0x00080060, "CS", "OT");
  b.US(0x00280002, {1});
  b.Text(0x00280004, "CS", photometric);
  b.US(0x00280010, {uint16_t(rows)});
  b.US(0x00280011, {uint16_t(columns)});
  b.US(0x00280100, {16});
  b.US(0x00280101, {uint16_t(bitsStored)});
  // The high bit is counted from zero: 12 stored bits give 11.
  b.US(0x00280102, {uint16_t(bitsStored - 1)});
  b.US(0x00280103, {uint16_t(pixelRepresentation)});
  return b;
}

TempDir::TempDir() {
  std::random_device rd;
  m_path = fs::temp_directory_path() / ("tagmill-test-" + std::to_string(rd()) + std::to_string(rd()));
  fs::create_directories(m_path);
}

TempDir::~TempDir() {
  // With an error_code, a failed removal is ignored instead of throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(m_path, ec);
}

fs::path TempDir::Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
  const fs::path p = m_path / name;
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return p;
}

}  // namespace tmtest
