// JPEG 2000 frames through OpenJPEG. GDCM's own JPEG 2000 path frees memory
// it does not own on some broken code streams, so frames go to OpenJPEG
// directly, with the image header checked against the DICOM image before any
// sample is decoded.
#include "TmPixels.h"

#include <openjpeg.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

namespace tagmill {

namespace {

// Threads per JPEG 2000 frame; 0 for one per core.
std::atomic<int> g_j2kThreads{0};

int J2kThreads() {
  const int threads = g_j2kThreads.load();
  if (threads > 0) return threads;
  return std::max(1, int(std::thread::hardware_concurrency()));
}

struct CTmMemoryStream {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

OPJ_SIZE_T Read(void* buffer, OPJ_SIZE_T n, void* user) {
  auto* s = static_cast<CTmMemoryStream*>(user);
  if (s->pos >= s->size) return OPJ_SIZE_T(-1);
  const size_t count = std::min<size_t>(n, s->size - s->pos);
  std::memcpy(buffer, s->data + s->pos, count);
  s->pos += count;
  return count;
}

OPJ_OFF_T Skip(OPJ_OFF_T n, void* user) {
  auto* s = static_cast<CTmMemoryStream*>(user);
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
  auto* s = static_cast<CTmMemoryStream*>(user);
  if (n < 0 || size_t(n) > s->size) return OPJ_FALSE;
  s->pos = size_t(n);
  return OPJ_TRUE;
}

void Message(const char* text, void* level) {
  std::string line = text ? text : "";
  while (!line.empty() && line.back() == '\n') line.pop_back();
  Log(int(reinterpret_cast<intptr_t>(level)), "openjpeg: " + line);
}

}  // namespace

int DecodeJ2k(const uint8_t* data, size_t size, const CTmImage& img, std::vector<uint8_t>& out, CTmFrame& frame) {
  const bool jp2 = size >= 12 && std::memcmp(data + 4, "jP  ", 4) == 0;
  if (!jp2 && (size < 4 || data[0] != 0xFF || data[1] != 0x4F)) return TM_ERR_CODEC;
  std::unique_ptr<opj_codec_t, void (*)(opj_codec_t*)> codec(opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K),
                                                             &opj_destroy_codec);
  if (!codec) return TM_ERR_NO_MEMORY;
  opj_set_info_handler(codec.get(), nullptr, nullptr);
  opj_set_warning_handler(codec.get(), &Message, reinterpret_cast<void*>(intptr_t(TM_LOG_WARNING)));
  opj_set_error_handler(codec.get(), &Message, reinterpret_cast<void*>(intptr_t(TM_LOG_WARNING)));
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  if (!opj_setup_decoder(codec.get(), &parameters)) return TM_ERR_CODEC;
  // Without thread support in the library the frame decodes on this thread.
  if (opj_has_thread_support()) opj_codec_set_threads(codec.get(), J2kThreads());

  CTmMemoryStream memory{data, size, 0};
  std::unique_ptr<opj_stream_t, void (*)(opj_stream_t*)> stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE),
                                                                &opj_stream_destroy);
  if (!stream) return TM_ERR_NO_MEMORY;
  opj_stream_set_user_data(stream.get(), &memory, nullptr);
  opj_stream_set_user_data_length(stream.get(), size);
  opj_stream_set_read_function(stream.get(), &Read);
  opj_stream_set_skip_function(stream.get(), &Skip);
  opj_stream_set_seek_function(stream.get(), &Seek);

  opj_image_t* raw = nullptr;
  const bool header = opj_read_header(stream.get(), codec.get(), &raw);
  std::unique_ptr<opj_image_t, void (*)(opj_image_t*)> image(raw, &opj_image_destroy);
  if (!header || !image) return TM_ERR_CODEC;
  // the image the header announces must be the DICOM image, before decoding
  if (int(image->numcomps) < img.samplesPerPixel || image->x1 - image->x0 != OPJ_UINT32(img.columns) ||
      image->y1 - image->y0 != OPJ_UINT32(img.rows))
    return TM_ERR_CODEC;
  for (int c = 0; c < img.samplesPerPixel; ++c) {
    const opj_image_comp_t& comp = image->comps[c];
    if (comp.dx != 1 || comp.dy != 1 || comp.prec < 1 || comp.prec > 16) return TM_ERR_CODEC;
  }
  if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get()))
    return TM_ERR_CODEC;

  const size_t pixels = size_t(img.rows) * size_t(img.columns);
  const int spp = img.samplesPerPixel;
  for (int c = 0; c < spp; ++c) {
    const opj_image_comp_t& comp = image->comps[c];
    if (!comp.data || comp.w != OPJ_UINT32(img.columns) || comp.h != OPJ_UINT32(img.rows)) return TM_ERR_CODEC;
  }
  const int precision = int(image->comps[0].prec);
  const int bytes = img.IsColour() ? (precision > 8 ? 2 : 1) : img.bitsAllocated / 8;
  out.assign(pixels * size_t(spp) * size_t(bytes), 0);
  for (size_t i = 0; i < pixels; ++i) {
    for (int c = 0; c < spp; ++c) {
      const uint32_t v = uint32_t(image->comps[c].data[i]);
      uint8_t* p = out.data() + (i * size_t(spp) + size_t(c)) * size_t(bytes);
      for (int b = 0; b < bytes; ++b) p[b] = uint8_t(v >> (8 * b));
    }
  }
  frame.data = out.data();
  frame.size = out.size();
  frame.bytes = bytes;
  frame.bitsStored = img.IsColour() ? precision : img.bitsStored;
  frame.big = false;
  frame.planar = 0;
  frame.photo = img.IsColour() ? (img.photo == Photo::YbrFull ? Photo::YbrFull : Photo::Rgb) : img.photo;
  return TM_OK;
}

}  // namespace tagmill

extern "C" int tagmill_set_j2k_threads(int threads) {
  if (threads < 0) return -1;
  return tagmill::g_j2kThreads.exchange(threads);
}
