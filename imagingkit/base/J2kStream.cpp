#include "J2kStream.h"

#include "CodecMessages.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace imagingbase {

namespace {

OPJ_SIZE_T Read(void* buffer, OPJ_SIZE_T n, void* user) {
  auto* s = static_cast<CJ2kReader*>(user);
  if (s->pos >= s->size) return OPJ_SIZE_T(-1);
  const size_t count = std::min<size_t>(n, s->size - s->pos);
  std::memcpy(buffer, s->data + s->pos, count);
  s->pos += count;
  return count;
}

OPJ_OFF_T Skip(OPJ_OFF_T n, void* user) {
  auto* s = static_cast<CJ2kReader*>(user);
  if (n < 0) {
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
  if (w->pos + n > w->bytes.size()) w->bytes.resize(w->pos + n);
  std::memcpy(w->bytes.data() + w->pos, buffer, n);
  w->pos += n;
  return n;
}

OPJ_OFF_T WriteSkip(OPJ_OFF_T n, void* user) {
  auto* w = static_cast<CJ2kWriter*>(user);
  if (n < 0) return -1;
  w->pos += size_t(n);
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

}  // namespace imagingbase
