// JPEG 2000 frames through OpenJPEG. GDCM's own JPEG 2000 path frees memory
// it does not own on some broken code streams, so frames go to OpenJPEG
// directly, with the image header checked against the DICOM image before any
// sample is decoded.
#include "TmPixels.h"

#include <J2kStream.h>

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

}  // namespace

int DecodeJ2k(const uint8_t* data, size_t size, const CTmImage& img, std::vector<uint8_t>& out, CTmFrame& frame) {
  const bool jp2 = imagingbase::IsJp2File(data, size);
  if (!jp2 && !imagingbase::IsJ2kCodeStream(data, size)) return TM_ERR_CODEC;
  imagingbase::J2kCodecPtr codec(opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K), &opj_destroy_codec);
  if (!codec) return TM_ERR_NO_MEMORY;
  imagingbase::RouteJ2kMessages(codec.get());
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  if (!opj_setup_decoder(codec.get(), &parameters)) return TM_ERR_CODEC;
  // Without thread support in the library the frame decodes on this thread.
  if (opj_has_thread_support()) opj_codec_set_threads(codec.get(), J2kThreads());

  imagingbase::CJ2kReader memory{data, size, 0};
  imagingbase::J2kStreamPtr stream = imagingbase::OpenJ2kReadStream(memory);
  if (!stream) return TM_ERR_NO_MEMORY;

  opj_image_t* raw = nullptr;
  const bool header = opj_read_header(stream.get(), codec.get(), &raw);
  imagingbase::J2kImagePtr image(raw, &opj_image_destroy);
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
