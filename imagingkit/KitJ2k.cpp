// JPEG 2000 through OpenJPEG: raw code streams (as DICOM frames hold them)
// or JP2 files in, raw code streams out. The image a header announces is
// checked before any sample is decoded.
#include "KitImage.h"

#include <J2kStream.h>

#include <algorithm>
#include <cstring>

namespace imagingkit {

namespace {

// Turns JPEG 2000 input into interleaved samples, packs samples into a raw code stream, and reads
// and writes the 20-byte header of the wavelet container. Reading the header and decoding share
// one opening step, which bounds the size and tile grid before the library sees the stream, then
// fills in the image description. Its state lives in this struct, whose members are destroyed last
// to first, so the stream goes before the codec and the reader it was opened on. Failures in the
// codec paths are thrown as CKitError, while the container header's reader returns false.
struct CDecoder {
  imagingbase::CJ2kReader reader;
  imagingbase::J2kCodecPtr codec{nullptr, &opj_destroy_codec};
  imagingbase::J2kStreamPtr stream{nullptr, &opj_stream_destroy};
  imagingbase::J2kImagePtr image{nullptr, &opj_image_destroy};
};

// Opens the stream and reads its header into image's description.
void OpenDecoder(const uint8_t* data, size_t size, CDecoder& d, CKitImage& image) {
  const bool jp2 = imagingbase::IsJp2File(data, size);
  if (!jp2 && !imagingbase::IsJ2kCodeStream(data, size)) throw CKitError(ERR_BAD_DATA, "not a JPEG 2000 stream");
  // The decoder allocates for every tile of the grid while reading the
  // header: a tile index is 16 bits, and every tile brings at least a tile
  // part header (SOT and SOD, 14 bytes), so a larger grid is no stream.
  // A code stream starts with SOC and SIZ; the decoder would also take one
  // whose SIZ comes later, after bytes it skips.
  imagingbase::SJ2kSize siz;
  if (!imagingbase::ReadJ2kSize(data, size, siz)) throw CKitError(ERR_BAD_DATA, "JPEG 2000 header broken");
  if (siz.width > OPJ_UINT32(kMaxImageSide) || siz.height > OPJ_UINT32(kMaxImageSide))
    throw CKitError(ERR_TOO_LARGE, "image too large");
  // The first test also keeps the product small. A code stream of 1400 bytes can announce at most
  // 100 tiles.
  if (siz.tiles > 65535 || siz.tiles * 14 > siz.codeStreamBytes)
    throw CKitError(ERR_BAD_DATA, "JPEG 2000 stream shorter than its tiles");
  d.codec.reset(opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
  if (!d.codec) throw CKitError(ERR_OUT_OF_SPACE, "no decoder");
  imagingbase::RouteJ2kMessages(d.codec.get());
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  if (!opj_setup_decoder(d.codec.get(), &parameters)) throw CKitError(ERR_CODEC, "decoder setup");
  d.reader = imagingbase::CJ2kReader{data, size, 0};
  d.stream = imagingbase::OpenJ2kReadStream(d.reader);
  if (!d.stream) throw CKitError(ERR_OUT_OF_SPACE, "no stream");
  opj_image_t* raw = nullptr;
  const bool header = opj_read_header(d.stream.get(), d.codec.get(), &raw);
  // Owned before the result is looked at, so an image left by a failed header read is freed when
  // the throw unwinds.
  d.image.reset(raw);
  if (!header || !raw) throw CKitError(ERR_BAD_DATA, "JPEG 2000 header broken");
  const int components = int(raw->numcomps);
  if (components != 1 && components != 3) throw CKitError(ERR_BAD_PARAMETERS, "JPEG 2000 components");
  // Must come before the subtractions below, which are unsigned and would wrap to huge sizes.
  if (raw->x1 <= raw->x0 || raw->y1 <= raw->y0) throw CKitError(ERR_BAD_DATA, "JPEG 2000 image empty");
  const int prec = int(raw->comps[0].prec);
  for (int c = 0; c < components; ++c) {
    const opj_image_comp_t& comp = raw->comps[c];
    // Interleaved output has one sample size and one grid for all components, so subsampled or
    // mixed-precision components are refused.
    if (comp.dx != 1 || comp.dy != 1 || comp.prec < 1 || comp.prec > 16 || int(comp.prec) != prec)
      throw CKitError(ERR_BAD_PARAMETERS, "JPEG 2000 components differ");
  }
  if (raw->x1 - raw->x0 > OPJ_UINT32(kMaxImageSide) || raw->y1 - raw->y0 > OPJ_UINT32(kMaxImageSide))
    throw CKitError(ERR_TOO_LARGE, "image too large");
  // The size is the extent less the origin: x0 = 100 and x1 = 612 give a width of 512.
  image.width = int(raw->x1 - raw->x0);
  image.height = int(raw->y1 - raw->y0);
  image.components = components;
  image.precision = prec;
  image.bytes = prec > 8 ? 2 : 1;
  if (image.RowBytes() * size_t(image.height) > kMaxImageBytes) throw CKitError(ERR_TOO_LARGE, "image too large");
}

}  // namespace

// Fills in the description only: no sample is decoded or allocated, and the decoder is released on
// return.
void ReadJ2kHeader(const uint8_t* data, size_t size, CKitImage& image) {
  CDecoder d;
  OpenDecoder(data, size, d, image);
}

void DecodeJ2k(const uint8_t* data, size_t size, CKitImage& image) {
  CDecoder d;
  OpenDecoder(data, size, d, image);
  // Ending the decompression must succeed too, otherwise the decoded samples are discarded.
  if (!opj_decode(d.codec.get(), d.stream.get(), d.image.get()) || !opj_end_decompress(d.codec.get(), d.stream.get()))
    throw CKitError(ERR_BAD_DATA, "JPEG 2000 stream could not be decoded");
  image.Allocate();
  const size_t pixels = size_t(image.width) * size_t(image.height);
  for (int c = 0; c < image.components; ++c) {
    const opj_image_comp_t& comp = d.image->comps[c];
    // The loop below indexes each component by a pixel number taken from the header's size, so a
    // smaller or missing plane would be read out of bounds.
    if (!comp.data || comp.w != OPJ_UINT32(image.width) || comp.h != OPJ_UINT32(image.height))
      throw CKitError(ERR_BAD_DATA, "JPEG 2000 component size");
  }
  const size_t n = size_t(image.components);
  // an irreversible transform rings a little beyond the samples' range;
  // signed samples go out as two's complement
  const bool isSigned = d.image->comps[0].sgnd != 0;
  // At 12 bits the range is -2048 to 2047 when signed and 0 to 4095 when unsigned.
  const OPJ_INT32 low = isSigned ? -OPJ_INT32(1u << (image.precision - 1)) : 0;
  const OPJ_INT32 top = isSigned ? OPJ_INT32(1u << (image.precision - 1)) - 1 : OPJ_INT32((1u << image.precision) - 1);
  for (size_t i = 0; i < pixels; ++i) {
    for (size_t c = 0; c < n; ++c) {
      const OPJ_INT32 s = d.image->comps[c].data[i];
      // A negative value stays sign-extended over the whole output sample: -1 at 12 bits is stored
      // as 0xFFFF, not 0x0FFF.
      const uint32_t v = uint32_t(s < low ? low : s > top ? top : s);
      if (image.bytes == 1) {
        image.samples[i * n + c] = uint8_t(v);
      } else {
        const uint16_t w = uint16_t(v);
        std::memcpy(&image.samples[(i * n + c) * 2], &w, 2);
      }
    }
  }
}

// Samples go in as unsigned values of the image's precision, so the code stream itself doesn't
// record signedness. A caller that needs it has to carry it separately, as the wavelet header
// does.
std::vector<uint8_t> EncodeJ2k(const CKitImage& image, size_t target, int tileWidth, int tileHeight) {
  const int n = image.components;
  if ((n != 1 && n != 3) || image.precision < 1 || image.precision > 16)
    throw CKitError(ERR_BAD_PARAMETERS, "JPEG 2000 input");
  opj_image_cmptparm_t parms[3];
  std::memset(parms, 0, sizeof parms);
  for (int c = 0; c < n; ++c) {
    parms[c].dx = parms[c].dy = 1;
    parms[c].w = OPJ_UINT32(image.width);
    parms[c].h = OPJ_UINT32(image.height);
    parms[c].prec = OPJ_UINT32(image.precision);
    parms[c].sgnd = 0;
  }
  imagingbase::J2kImagePtr img(opj_image_create(OPJ_UINT32(n), parms, n == 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY),
                               &opj_image_destroy);
  if (!img) throw CKitError(ERR_OUT_OF_SPACE, "no image");
  img->x0 = img->y0 = 0;
  img->x1 = OPJ_UINT32(image.width);
  img->y1 = OPJ_UINT32(image.height);
  const size_t pixels = size_t(image.width) * size_t(image.height);
  // Drops whatever the container holds above the precision: at 12 bits the mask is 0x0FFF, so
  // 0xFFFF is encoded as 4095.
  const uint32_t mask = image.precision >= 16 ? 0xFFFFu : (1u << image.precision) - 1;
  const uint8_t* samples = image.Data();
  for (size_t i = 0; i < pixels; ++i) {
    for (int c = 0; c < n; ++c) {
      const size_t at = i * size_t(n) + size_t(c);
      uint32_t v;
      if (image.bytes == 1) {
        v = samples[at];
      } else {
        uint16_t w;
        std::memcpy(&w, samples + at * 2, 2);
        v = w;
      }
      img->comps[c].data[i] = OPJ_INT32(v & mask);
    }
  }

  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  parameters.tcp_numlayers = 1;
  parameters.cp_disto_alloc = 1;
  // The colour transform works across three components, so it stays off for a single one.
  parameters.tcp_mct = n == 3 ? 1 : 0;
  const size_t raw = pixels * size_t(n) * size_t(image.bytes);
  if (target > 0) {
    parameters.irreversible = 1;
    // The library takes a compression ratio, not a size: 524288 raw bytes with a target of 65536
    // give 8. A target above the raw size is held at 1.
    parameters.tcp_rates[0] = std::max(1.0f, float(double(raw) / double(target)));
  } else {
    parameters.tcp_rates[0] = 0;  // lossless
  }
  if (tileWidth > 0 && tileHeight > 0) {
    parameters.tile_size_on = OPJ_TRUE;
    parameters.cp_tdx = tileWidth;
    parameters.cp_tdy = tileHeight;
  }
  // resolutions the smallest side (of a tile) can hold
  int side = std::min(image.width, image.height);
  if (parameters.tile_size_on) side = std::min({side, tileWidth, tileHeight});
  // Each further resolution halves the side, and one is added while at least a pixel remains, up
  // to 6. A side of 5 gives 3 (5, 2, 1); a side of 512 reaches the cap.
  int levels = 1;
  while (levels < 6 && (side >> levels) >= 1) ++levels;
  parameters.numresolution = std::max(1, levels);

  imagingbase::J2kCodecPtr codec(opj_create_compress(OPJ_CODEC_J2K), &opj_destroy_codec);
  if (!codec) throw CKitError(ERR_OUT_OF_SPACE, "no encoder");
  imagingbase::RouteJ2kMessages(codec.get());
  if (!opj_setup_encoder(codec.get(), &parameters, img.get())) throw CKitError(ERR_BAD_PARAMETERS, "encoder setup");
  // Declared before the stream that writes into it, so it outlives that stream on a throw as well.
  imagingbase::CJ2kWriter writer;
  imagingbase::J2kStreamPtr stream = imagingbase::OpenJ2kWriteStream(writer);
  if (!stream) throw CKitError(ERR_OUT_OF_SPACE, "no stream");
  if (!opj_start_compress(codec.get(), img.get(), stream.get()) || !opj_encode(codec.get(), stream.get()) ||
      !opj_end_compress(codec.get(), stream.get()))
    throw CKitError(ERR_CODEC, "JPEG 2000 encoder failed");
  stream.reset();
  // A member of a local isn't moved implicitly on return; without the move the whole stream would
  // be copied.
  return std::move(writer.bytes);
}

namespace {
// Built byte by byte, so neither host order nor alignment matters. The casts come before the
// shifts because a top byte of 0x80 or more would overflow a signed int.
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
}  // namespace

// The fields may already be overwritten when this returns false, so the header counts only after
// true. The code stream behind it isn't examined.
bool ReadWaveletHeader(const uint8_t* data, size_t size, SWaveletHeader& header) {
  if (!data || size < kWaveletHeaderBytes || std::memcmp(data, "QWV1", 4) != 0) return false;
  header.bitCount = int(uint16_t(data[4] | data[5] << 8));
  header.samples = int(uint16_t(data[6] | data[7] << 8));
  // Capped before the cast to int: 0xFFFFFFFF becomes 1 << 30, which the side limit below rejects,
  // instead of a negative number.
  header.width = int(std::min<uint32_t>(Le32(data + 8), 1u << 30));
  header.height = int(std::min<uint32_t>(Le32(data + 12), 1u << 30));
  header.isSigned = data[16] != 0;
  return header.width > 0 && header.height > 0 && header.width <= kMaxImageSide && header.height <= kMaxImageSide &&
         (header.samples == 1 || header.samples == 3) && header.bitCount >= 1 && header.bitCount <= 48;
}

// Needs room for kWaveletHeaderBytes at out and checks no field. The bytes after the signedness
// flag stay zero from the memset, and the reader ignores them.
void WriteWaveletHeader(const SWaveletHeader& header, uint8_t* out) {
  std::memset(out, 0, kWaveletHeaderBytes);
  std::memcpy(out, "QWV1", 4);
  out[4] = uint8_t(header.bitCount);
  out[5] = uint8_t(header.bitCount >> 8);
  out[6] = uint8_t(header.samples);
  out[7] = uint8_t(header.samples >> 8);
  PutLe32(out + 8, uint32_t(header.width));
  PutLe32(out + 12, uint32_t(header.height));
  out[16] = header.isSigned ? 1 : 0;
}

}  // namespace imagingkit
