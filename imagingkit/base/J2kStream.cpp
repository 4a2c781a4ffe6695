/*
 * Lets OpenJPEG read from and write to memory, and reads a code stream's dimensions without the
 * codec. The open functions attach callbacks that share the caller's reader or writer and move its
 * position, so that object must stay in place until the stream is destroyed. ReadJ2kSize works
 * apart from the streams: it finds the code stream, inside JP2 boxes if need be, and parses its
 * leading header fields.
 */
#include "J2kStream.h"

#include "CodecMessages.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace imagingbase {

namespace {

OPJ_SIZE_T Read(void* buffer, OPJ_SIZE_T n, void* user) {
  auto* s = static_cast<CJ2kReader*>(user);
  // OpenJPEG takes -1, not 0, as the end of the data; a shorter count is an ordinary partial read.
  if (s->pos >= s->size) return OPJ_SIZE_T(-1);
  const size_t count = std::min<size_t>(n, s->size - s->pos);
  std::memcpy(buffer, s->data + s->pos, count);
  s->pos += count;
  return count;
}

OPJ_OFF_T Skip(OPJ_OFF_T n, void* user) {
  auto* s = static_cast<CJ2kReader*>(user);
  if (n < 0) {
    // Clamped at the start: from position 10, a skip of -25 moves to 0 and returns -10.
    const size_t back = std::min<size_t>(size_t(-n), s->pos);
    s->pos -= back;
    return -OPJ_OFF_T(back);
  }
  const size_t count = std::min<size_t>(size_t(n), s->size - s->pos);
  s->pos += count;
  return OPJ_OFF_T(count);
}

OPJ_BOOL Seek(OPJ_OFF_T n, void* user) {
  auto* s = static_cast<CJ2kReader*>(user);
  if (n < 0 || size_t(n) > s->size) return OPJ_FALSE;
  s->pos = size_t(n);
  return OPJ_TRUE;
}

OPJ_SIZE_T Write(void* buffer, OPJ_SIZE_T n, void* user) {
  auto* w = static_cast<CJ2kWriter*>(user);
  // Grows only for bytes past the end, so a write after a backward seek overwrites in place.
  if (w->pos + n > w->bytes.size()) w->bytes.resize(w->pos + n);
  std::memcpy(w->bytes.data() + w->pos, buffer, n);
  w->pos += n;
  return n;
}

OPJ_OFF_T WriteSkip(OPJ_OFF_T n, void* user) {
  auto* w = static_cast<CJ2kWriter*>(user);
  if (n < 0) return -1;
  w->pos += size_t(n);
  // The bytes skipped over become zeros until something is written there.
  if (w->pos > w->bytes.size()) w->bytes.resize(w->pos);
  return n;
}

OPJ_BOOL WriteSeek(OPJ_OFF_T n, void* user) {
  auto* w = static_cast<CJ2kWriter*>(user);
  if (n < 0) return OPJ_FALSE;
  w->pos = size_t(n);
  if (w->pos > w->bytes.size()) w->bytes.resize(w->pos);
  return OPJ_TRUE;
}

// Serves as both the warning and the error handler, so the router can't tell the two apart by
// level.
void Message(const char* text, void*) {
  std::string line = text ? text : "";
  while (!line.empty() && line.back() == '\n') line.pop_back();
  CodecMessage(CODEC_MSG_WARNING, "openjpeg: " + line);
}

}  // namespace

J2kStreamPtr OpenJ2kReadStream(CJ2kReader& reader) {
  J2kStreamPtr stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE), &opj_stream_destroy);
  if (!stream) return stream;
  opj_stream_set_user_data(stream.get(), &reader, nullptr);
  // OpenJPEG works out the bytes left in the stream from this length.
  opj_stream_set_user_data_length(stream.get(), reader.size);
  opj_stream_set_read_function(stream.get(), &Read);
  opj_stream_set_skip_function(stream.get(), &Skip);
  opj_stream_set_seek_function(stream.get(), &Seek);
  return stream;
}

J2kStreamPtr OpenJ2kWriteStream(CJ2kWriter& writer) {
  J2kStreamPtr stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE), &opj_stream_destroy);
  if (!stream) return stream;
  opj_stream_set_user_data(stream.get(), &writer, nullptr);
  opj_stream_set_write_function(stream.get(), &Write);
  opj_stream_set_skip_function(stream.get(), &WriteSkip);
  opj_stream_set_seek_function(stream.get(), &WriteSeek);
  return stream;
}

void RouteJ2kMessages(opj_codec_t* codec) {
  opj_set_info_handler(codec, nullptr, nullptr);
  opj_set_warning_handler(codec, &Message, nullptr);
  opj_set_error_handler(codec, &Message, nullptr);
}

bool IsJp2File(const uint8_t* data, size_t size) { return size >= 12 && std::memcmp(data + 4, "jP  ", 4) == 0; }

bool IsJ2kCodeStream(const uint8_t* data, size_t size) { return size >= 4 && data[0] == 0xFF && data[1] == 0x4F; }

namespace {

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The contents of a JP2 file's contiguous code stream box, or null.
const uint8_t* Jp2CodeStream(const uint8_t* data, size_t size, size_t& length) {
  size_t at = 0;
  while (size - at >= 8) {
    uint64_t box = Be32(data + at);
    size_t header = 8;
    if (box == 1) {
      if (size - at < 16) return nullptr;
      box = uint64_t(Be32(data + at + 8)) << 32 | Be32(data + at + 12);
      header = 16;
    } else if (box == 0) {
      box = size - at;  // the last box runs to the end
    }
    // After this, box is at least header and at most size - at. So the length below can't wrap,
    // each pass advances by 8 bytes or more, and at never passes size.
    if (box < header || box > size - at) box = size - at;  // a cut file: what is there
    if (std::memcmp(data + at + 4, "jp2c", 4) == 0) {
      length = size_t(box) - header;
      return data + at + header;
    }
    at += size_t(box);
  }
  return nullptr;
}

}  // namespace

bool ReadJ2kSize(const uint8_t* data, size_t size, SJ2kSize& out) {
  if (!data) return false;
  if (IsJp2File(data, size)) {
    size_t length = 0;
    data = Jp2CodeStream(data, size, length);
    size = length;
    if (!data) return false;
  }
  // SOC, then SIZ: Lsiz, Rsiz, Xsiz, Ysiz, XOsiz, YOsiz, XTsiz, YTsiz, XTOsiz, YTOsiz
  constexpr size_t kFields = 4 + 2 + 2 + 8 * 4;
  if (size < kFields || data[0] != 0xFF || data[1] != 0x4F || data[2] != 0xFF || data[3] != 0x51) return false;
  const uint8_t* f = data + 8;
  const uint32_t x = Be32(f), y = Be32(f + 4), x0 = Be32(f + 8), y0 = Be32(f + 12);
  const uint32_t tw = Be32(f + 16), th = Be32(f + 20), tx0 = Be32(f + 24), ty0 = Be32(f + 28);
  // These checks keep the subtractions below from wrapping and the divisions from dividing by
  // zero.
  if (x <= x0 || y <= y0 || tw == 0 || th == 0 || tx0 > x0 || ty0 > y0) return false;
  out.width = x - x0;
  out.height = y - y0;
  // Tiles are counted from the tile origin, not the image's, rounding up: x 40, y 24 and 16 x 16
  // tiles from 0 give 3 * 2 = 6. The sums are 64-bit because adding tw - 1 could wrap 32 bits.
  out.tiles = (uint64_t(x - tx0) + tw - 1) / tw * ((uint64_t(y - ty0) + th - 1) / th);
  // For a JP2 file, size is by now the length of the box contents.
  out.codeStreamBytes = size;
  return true;
}

}  // namespace imagingbase
