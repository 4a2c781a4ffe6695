// Reading a DICOM file into the element tree. Every length read from the file
// is checked against the bytes present before it is used; sequence nesting is
// bounded; a file that ends early keeps what was complete and is flagged.
#include "TmObject.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>

namespace tagmill {

namespace {

constexpr uint32_t kUndefined = 0xFFFFFFFFu;
constexpr uint32_t kPixelData = 0x7FE00010u;
constexpr uint32_t kItem = 0xFFFEE000u;
constexpr uint32_t kItemDelim = 0xFFFEE00Du;
constexpr uint32_t kSeqDelim = 0xFFFEE0DDu;
constexpr size_t kMaxFileSize = 0x7FFFFFFF;  // offsets are reported as int
// A deflated data set inflates into one block no larger than its deflated
// size times kMaxInflateRatio (at least kMinInflateCap), and never past the
// largest frame the layer accepts: a deflate bomb costs that much memory at
// most before it is refused.
constexpr size_t kMaxInflated = size_t(1) << 30;
constexpr size_t kMaxInflateRatio = 128;
constexpr size_t kMinInflateCap = size_t(16) << 20;
constexpr size_t kMaxElements = 1u << 20;

bool LongFormVR(int vr) {
  switch (vr) {
    case DCM_OB:
    case DCM_OW:
    case DCM_OF:
    case DCM_OD:
    case DCM_OL:
    case DCM_OV:
    case DCM_SQ:
    case DCM_UC:
    case DCM_UR:
    case DCM_UT:
    case DCM_UN:
    case DCM_SV:
    case DCM_UV: return true;
    default: return false;
  }
}

class CTmParser {
 public:
  CTmParser(std::shared_ptr<CTmBuffer> buffer) : m_buffer(std::move(buffer)), m_data(m_buffer->Data()) {}

  // Parses elements from pos up to end into obj. With untilDelim the data
  // set is an item of undefined length that ends at an item delimiter.
  int ParseDataSet(size_t& pos, size_t end, bool untilDelim, CTmObject& obj, int depth, bool explicitVR, bool big,
                   uint16_t stopAfterGroup = 0xFFFF);

  bool m_truncated = false;
  size_t m_elementCount = 0;

 private:
  uint16_t U16(size_t p, bool big) const {
    return big ? uint16_t(m_data[p] << 8 | m_data[p + 1]) : uint16_t(m_data[p] | m_data[p + 1] << 8);
  }
  uint32_t U32(size_t p, bool big) const {
    return big ? (uint32_t(U16(p, true)) << 16 | U16(p + 2, true))
               : (uint32_t(U16(p, false)) | uint32_t(U16(p + 2, false)) << 16);
  }
  int ParseSequence(size_t& pos, size_t end, bool undefinedLength, CTmElement& el, int depth, bool explicitVR,
                    bool big);
  int ParseFragments(size_t& pos, size_t end, CTmElement& el, bool big);

  std::shared_ptr<CTmBuffer> m_buffer;
  const uint8_t* m_data;
};

int CTmParser::ParseDataSet(size_t& pos, size_t end, bool untilDelim, CTmObject& obj, int depth, bool explicitVR,
                            bool big, uint16_t stopAfterGroup) {
  obj.m_buffer = m_buffer;
  obj.m_syntax.explicitVR = explicitVR;
  obj.m_syntax.bigEndian = big;
  const size_t start = pos;
  while (pos < end) {
    if (end - pos < 8) {
      m_truncated = true;
      break;
    }
    const size_t elementStart = pos;
    const uint16_t group = U16(pos, big);
    const uint16_t element = U16(pos + 2, big);
    const uint32_t tag = uint32_t(group) << 16 | element;
    if (stopAfterGroup != 0xFFFF && group != stopAfterGroup) break;
    if (group == 0xFFFE) {
      pos += 8;
      if (tag == kItemDelim && untilDelim) {
        obj.m_pub.objectSize = int(pos - start);
        return TM_OK;
      }
      if (tag == kItemDelim || tag == kSeqDelim) continue;  // stray delimiter: ignore it
      return TM_ERR_MALFORMED;
    }
    if (++m_elementCount > kMaxElements) return TM_ERR_TOO_LARGE;

    CTmElement el;
    el.tag = tag;
    el.fileOffset = int64_t(elementStart);
    bool elementExplicit = false;
    uint32_t length = 0;
    if (explicitVR) {
      const int vr = VRFromText(char(m_data[pos + 4]), char(m_data[pos + 5]));
      if (vr != DCM_UNKNOWN) {
        elementExplicit = true;
        el.vr = vr;
        if (LongFormVR(vr)) {
          if (end - pos < 12) {
            m_truncated = true;
            break;
          }
          length = U32(pos + 8, big);
          pos += 12;
        } else {
          length = U16(pos + 6, big);
          pos += 8;
        }
      }
    }
    if (!elementExplicit) {
      // implicit VR, or a damaged VR in an explicit data set
      el.vr = DictionaryVR(tag);
      length = U32(pos + 4, big);
      pos += 8;
    }
    el.length = length;
    el.valueOffset = pos;

    if (length == kUndefined) {
      int rc;
      if (tag == kPixelData) {
        el.encapsulated = true;
        rc = ParseFragments(pos, end, el, big);
      } else if (el.vr == DCM_SQ || el.vr == DCM_UN || !elementExplicit) {
        // an undefined-length UN holds an implicit VR little endian sequence
        const bool nestedExplicit = el.vr == DCM_UN ? false : explicitVR;
        const bool nestedBig = el.vr == DCM_UN ? false : big;
        el.vr = DCM_SQ;
        rc = ParseSequence(pos, end, true, el, depth + 1, nestedExplicit, nestedBig);
      } else {
        rc = TM_ERR_MALFORMED;
      }
      if (rc != TM_OK) return rc;
      el.valueSize = pos - el.valueOffset;
      obj.m_elements.push_back(std::move(el));
      if (m_truncated) break;
      continue;
    }
    if (length > end - pos) {
      m_truncated = true;
      if (tag == kPixelData) {
        el.truncated = true;
        el.valueSize = end - pos;
        obj.m_elements.push_back(std::move(el));
      }
      pos = end;
      break;
    }
    el.valueSize = length;
    if (el.vr == DCM_SQ) {
      size_t itemPos = pos;
      const int rc = ParseSequence(itemPos, pos + length, false, el, depth + 1, explicitVR, big);
      if (rc != TM_OK) return rc;
    }
    pos += length;
    obj.m_elements.push_back(std::move(el));
  }
  if (untilDelim) m_truncated = true;  // the item delimiter never came
  obj.m_pub.objectSize = int(pos - start);
  return TM_OK;
}

int CTmParser::ParseSequence(size_t& pos, size_t end, bool undefinedLength, CTmElement& el, int depth, bool explicitVR,
                             bool big) {
  if (depth > TM_MAX_NESTING) return TM_ERR_TOO_DEEP;
  while (pos < end) {
    if (end - pos < 8) {
      m_truncated = true;
      pos = end;
      return TM_OK;
    }
    const uint32_t itemTag = uint32_t(U16(pos, big)) << 16 | U16(pos + 2, big);
    const uint32_t length = U32(pos + 4, big);
    pos += 8;
    if (itemTag == kSeqDelim) {
      if (undefinedLength) return TM_OK;
      continue;
    }
    if (itemTag != kItem) return TM_ERR_MALFORMED;
    auto item = std::make_unique<CTmObject>();
    int rc;
    if (length == kUndefined) {
      rc = ParseDataSet(pos, end, true, *item, depth, explicitVR, big);
    } else {
      if (length > end - pos) {
        m_truncated = true;
        pos = end;
        return TM_OK;
      }
      size_t itemPos = pos;
      rc = ParseDataSet(itemPos, pos + length, false, *item, depth, explicitVR, big);
      pos += length;
    }
    if (rc != TM_OK) return rc;
    el.items.push_back(std::move(item));
    if (m_truncated) return TM_OK;
  }
  if (undefinedLength) m_truncated = true;
  return TM_OK;
}

int CTmParser::ParseFragments(size_t& pos, size_t end, CTmElement& el, bool big) {
  while (pos < end) {
    if (end - pos < 8) {
      m_truncated = true;
      pos = end;
      return TM_OK;
    }
    const uint32_t tag = uint32_t(U16(pos, big)) << 16 | U16(pos + 2, big);
    const uint32_t length = U32(pos + 4, big);
    pos += 8;
    if (tag == kSeqDelim) return TM_OK;
    if (tag != kItem || length == kUndefined) return TM_ERR_MALFORMED;
    if (length > end - pos) {
      m_truncated = true;
      el.truncated = true;
      pos = end;
      return TM_OK;
    }
    el.fragments.push_back({pos, length});
    pos += length;
  }
  m_truncated = true;
  el.truncated = true;
  return TM_OK;
}

int ReadWholeFile(const char* path, std::shared_ptr<CTmBuffer>& out) {
  // mapped rather than read: the pages come from the page cache without a copy.
  // Opened without blocking, so that a FIFO (whose open waits for a writer)
  // or a device reaches the regular-file check and is refused at once.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return TM_ERR_FILE_OPEN;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return S_ISDIR(st.st_mode) ? TM_ERR_FILE_OPEN : TM_ERR_FILE_READ;
  }
  auto buffer = std::make_shared<CTmBuffer>();
  if (size_t(st.st_size) > kMaxFileSize) {
    close(fd);
    return TM_ERR_TOO_LARGE;
  }
  buffer->size = size_t(st.st_size);
  if (buffer->size > 0) {
    void* map = mmap(nullptr, buffer->size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (map == MAP_FAILED) {
      close(fd);
      return TM_ERR_FILE_READ;
    }
    buffer->mapped = static_cast<const uint8_t*>(map);
  } else {
    buffer->bytes.reset(new uint8_t[1]);
  }
  close(fd);
  out = std::move(buffer);
  return TM_OK;
}

// Inflates a deflated data set (raw deflate, no zlib header) into one block,
// bounded as above.
int Inflate(const uint8_t* src, size_t size, std::shared_ptr<CTmBuffer>& out) {
  const size_t cap = std::min(kMaxInflated, std::max(kMinInflateCap, size * kMaxInflateRatio));
  auto buffer = std::make_shared<CTmBuffer>();
  buffer->bytes.reset(new (std::nothrow) uint8_t[cap + 1]);
  if (!buffer->bytes) return TM_ERR_NO_MEMORY;
  z_stream zs{};
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return TM_ERR_NO_MEMORY;
  zs.next_in = const_cast<Bytef*>(src);
  zs.avail_in = uInt(std::min<size_t>(size, 0x7FFFFFFF));
  zs.next_out = buffer->bytes.get();
  zs.avail_out = uInt(cap);
  for (;;) {
    const uInt before = zs.avail_out;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK) {
      inflateEnd(&zs);
      return TM_ERR_MALFORMED;
    }
    if (zs.avail_out == 0) {
      // More than the data set can need.
      inflateEnd(&zs);
      return TM_ERR_TOO_LARGE;
    }
    if (zs.avail_out == before && zs.avail_in == 0) break;  // input ended without the stream's end: keep what came
  }
  buffer->size = cap - zs.avail_out;
  inflateEnd(&zs);
  out = std::move(buffer);
  return TM_OK;
}

bool IsUpper(uint8_t c) { return c >= 'A' && c <= 'Z'; }

// Settles byte order and VR form of a data set without meta information
// from its first element. False when the bytes do not look like one.
bool GuessEncoding(const uint8_t* p, size_t size, bool& explicitVR, bool& big) {
  if (size < 8) return false;
  const uint16_t little = uint16_t(p[0] | p[1] << 8);
  const uint16_t bigGroup = uint16_t(p[0] << 8 | p[1]);
  uint16_t group;
  if (little <= bigGroup) {
    big = false;
    group = little;
  } else {
    big = true;
    group = bigGroup;
  }
  if (group > 0x0028 || (group & 1)) return false;
  explicitVR = IsUpper(p[4]) && IsUpper(p[5]) && VRFromText(char(p[4]), char(p[5])) != DCM_UNKNOWN;
  if (!explicitVR && big) return false;  // implicit VR big endian is not a DICOM encoding
  return true;
}

}  // namespace

CTmBuffer::~CTmBuffer() {
  if (mapped) munmap(const_cast<uint8_t*>(mapped), size);
}

int ParseFile(const char* path, std::unique_ptr<CTmObject>& meta, std::unique_ptr<CTmObject>& dataSet) {
  std::shared_ptr<CTmBuffer> buffer;
  int rc = ReadWholeFile(path, buffer);
  if (rc != TM_OK) return rc;
  const uint8_t* d = buffer->Data();
  const size_t size = buffer->size;

  size_t pos = 0;
  bool hasMeta = false;
  if (size >= 132 && std::memcmp(d + 128, "DICM", 4) == 0) {
    pos = 132;
    hasMeta = true;
  } else if (size >= 8 && d[0] == 0x02 && d[1] == 0x00) {
    hasMeta = true;  // meta group without preamble
  }

  CTmSyntax syntax;
  if (hasMeta) {
    auto m = std::make_unique<CTmObject>();
    CTmParser parser(buffer);
    rc = parser.ParseDataSet(pos, size, false, *m, 0, true, false, 0x0002);
    if (rc != TM_OK) return rc;
    if (m->m_elements.empty()) return TM_ERR_NOT_DICOM;
    auto uid = m->Text(0x00020010);
    if (uid && !uid->empty()) {
      m->m_transferSyntax = std::string(*uid);
      int type = DIF_CMP_NONE;
      const int known = CompressionType(*uid, type);
      syntax.cmpType = type;
      syntax.known = known != TM_ERR_UNKNOWN_UID;
      if (*uid == "1.2.840.10008.1.2") {
        syntax.explicitVR = false;
      } else if (*uid == "1.2.840.10008.1.2.2") {
        syntax.bigEndian = true;
      } else if (*uid == "1.2.840.10008.1.2.1.99") {
        syntax.deflated = true;
      }
    } else {
      // meta information without a transfer syntax: look at the data
      bool ex = true, big = false;
      if (!GuessEncoding(d + pos, size - pos, ex, big) && size > pos) ex = true;
      syntax.explicitVR = ex;
      syntax.bigEndian = big;
    }
    meta = std::move(m);
  } else {
    if (!GuessEncoding(d, size, syntax.explicitVR, syntax.bigEndian)) return TM_ERR_NOT_DICOM;
  }

  std::shared_ptr<CTmBuffer> dataBuffer = buffer;
  size_t dataPos = pos;
  if (syntax.deflated) {
    rc = Inflate(d + pos, size - pos, dataBuffer);
    if (rc != TM_OK) return rc;
    dataPos = 0;
  }
  auto ds = std::make_unique<CTmObject>();
  ds->m_syntax = syntax;
  CTmParser parser(dataBuffer);
  rc = parser.ParseDataSet(dataPos, dataBuffer->size, false, *ds, 0, syntax.explicitVR, syntax.bigEndian);
  if (rc != TM_OK) return rc;
  ds->m_syntax.cmpType = syntax.cmpType;
  ds->m_syntax.deflated = syntax.deflated;
  ds->m_syntax.known = syntax.known;
  ds->m_truncated = parser.m_truncated;
  if (meta) ds->m_transferSyntax = meta->m_transferSyntax;
  if (ds->m_elements.empty() && !meta) return TM_ERR_NOT_DICOM;
  if (auto v = ds->Integer(0x00280100)) ds->m_pub.bitsAllocated = uint16_t(*v);
  if (auto v = ds->Integer(0x00280103)) ds->m_pub.pixelRepresentation = uint16_t(*v);
  dataSet = std::move(ds);
  return hasMeta ? TM_OK : TM_OPENED_WITHOUT_META;
}

}  // namespace tagmill
