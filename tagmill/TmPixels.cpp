// Image description and frame decoding. Native pixel data is taken straight
// from the parsed element, RLE is decoded here, JPEG and JPEG-LS frames go to
// GDCM's codecs and JPEG 2000 frames to OpenJPEG (TmJ2k.cpp).
#include "TmPixels.h"

#include <gdcmDataElement.h>
#include <gdcmFragment.h>
#include <gdcmJPEG16Codec.h>
#include <gdcmJPEG8Codec.h>
#include <gdcmJPEGCodec.h>
#include <gdcmJPEGLSCodec.h>
#include <gdcmPhotometricInterpretation.h>
#include <gdcmPixelFormat.h>
#include <gdcmSequenceOfFragments.h>

#include <JpegMarkers.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <ostream>
#include <streambuf>

namespace tagmill {

namespace {

constexpr size_t kMaxPixelsPerFrame = size_t(1) << 28;
constexpr size_t kMaxFrameBytes = size_t(1) << 30;
constexpr long kMaxFrames = 1 << 20;

Photo PhotoFromText(std::string_view text) {
  if (text == "MONOCHROME1") return Photo::Mono1;
  if (text == "MONOCHROME2") return Photo::Mono2;
  if (text == "RGB") return Photo::Rgb;
  if (text == "YBR_FULL") return Photo::YbrFull;
  if (text == "YBR_FULL_422") return Photo::YbrFull422;
  if (text == "YBR_PARTIAL_422") return Photo::YbrPartial422;
  if (text == "YBR_RCT" || text == "YBR_ICT") return Photo::YbrComponent;
  if (text == "PALETTE COLOR") return Photo::Palette;
  return Photo::Unknown;
}

gdcm::PhotometricInterpretation::PIType GdcmPhoto(Photo p) {
  using PI = gdcm::PhotometricInterpretation;
  switch (p) {
    case Photo::Mono1: return PI::MONOCHROME1;
    case Photo::Mono2: return PI::MONOCHROME2;
    case Photo::Rgb: return PI::RGB;
    case Photo::YbrFull: return PI::YBR_FULL;
    case Photo::YbrFull422: return PI::YBR_FULL_422;
    case Photo::YbrPartial422: return PI::YBR_PARTIAL_422;
    case Photo::YbrComponent: return PI::YBR_RCT;
    case Photo::Palette: return PI::PALETTE_COLOR;
    default: return PI::UNKNOWN;
  }
}

Photo FromGdcmPhoto(gdcm::PhotometricInterpretation::PIType p) {
  using PI = gdcm::PhotometricInterpretation;
  switch (p) {
    case PI::MONOCHROME1: return Photo::Mono1;
    case PI::MONOCHROME2: return Photo::Mono2;
    case PI::RGB: return Photo::Rgb;
    case PI::YBR_FULL: return Photo::YbrFull;
    case PI::YBR_FULL_422: return Photo::YbrFull422;
    case PI::YBR_PARTIAL_422: return Photo::YbrPartial422;
    case PI::YBR_RCT:
    case PI::YBR_ICT: return Photo::YbrComponent;
    case PI::PALETTE_COLOR: return Photo::Palette;
    default: return Photo::Unknown;
  }
}

uint8_t Clamp8(double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 255.0))); }

void YbrToRgb(uint8_t* p, bool partial) {
  const double y = p[0], cb = p[1] - 128.0, cr = p[2] - 128.0;
  if (partial) {
    const double ys = 1.1644 * (y - 16.0);
    p[0] = Clamp8(ys + 1.5960 * cr);
    p[1] = Clamp8(ys - 0.3918 * cb - 0.8130 * cr);
    p[2] = Clamp8(ys + 2.0172 * cb);
  } else {
    p[0] = Clamp8(y + 1.402 * cr);
    p[1] = Clamp8(y - 0.344136 * cb - 0.714136 * cr);
    p[2] = Clamp8(y + 1.772 * cb);
  }
}

uint32_t ReadSample(const uint8_t* p, int bytes, bool big) {
  switch (bytes) {
    case 1: return p[0];
    case 2: return big ? uint32_t(p[0] << 8 | p[1]) : uint32_t(p[0] | p[1] << 8);
    default:
      return big ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
                 : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
  }
}

// Palette colour lookup tables, expanded to 8 bits per entry.
struct CTmPalette {
  std::vector<uint8_t> table[3];
  long first = 0;
};

int LoadPalette(const CTmObject& obj, CTmPalette& pal) {
  if (obj.Find(0x00281221) || obj.Find(0x00281222) || obj.Find(0x00281223))
    return TM_ERR_UNSUPPORTED_PIXELS;  // segmented tables
  for (int c = 0; c < 3; ++c) {
    const uint32_t descTag = 0x00281101u + uint32_t(c);
    const uint32_t dataTag = 0x00281201u + uint32_t(c);
    auto entries = obj.Integer(descTag, 0);
    auto first = obj.Integer(descTag, 1);
    auto bits = obj.Integer(descTag, 2);
    const CTmElement* data = obj.Find(dataTag);
    if (!entries || !first || !bits || !data || data->truncated) return TM_ERR_ELEMENT_MISSING;
    const size_t n = *entries == 0 ? 65536 : size_t(*entries);
    pal.first = *first;
    const uint8_t* v = obj.Value(*data);
    pal.table[c].resize(n);
    if (data->valueSize >= 2 * n) {
      for (size_t i = 0; i < n; ++i) {
        const uint16_t w = obj.U16(v + 2 * i);
        pal.table[c][i] = uint8_t(*bits > 8 ? w >> 8 : w & 0xFF);
      }
    } else if (data->valueSize >= n && *bits <= 8) {
      std::memcpy(pal.table[c].data(), v, n);
    } else {
      return TM_ERR_PIXEL_DATA_SHORT;
    }
  }
  return TM_OK;
}

// Converts one frame into the output block (host order; RGB interleaved,
// 8 bits per sample, for colour).
int ConvertFrame(const CTmObject& obj, const CTmImage& img, const CTmFrame& f, uint8_t* out) {
  const size_t pixels = size_t(img.rows) * size_t(img.columns);
  if (!img.IsColour()) {
    const size_t need = pixels * size_t(f.bytes);
    if (f.size < need) return TM_ERR_PIXEL_DATA_SHORT;
    if (f.bytes == img.bitsAllocated / 8 && !f.big) {
      std::memcpy(out, f.data, need);
      return TM_OK;
    }
    // another sample size (a codec's output) or byte order
    const int outBytes = img.bitsAllocated / 8;
    for (size_t i = 0; i < pixels; ++i) {
      const uint32_t v = ReadSample(f.data + i * size_t(f.bytes), f.bytes, f.big);
      std::memcpy(out + i * size_t(outBytes), &v, size_t(outBytes));  // little-endian host
    }
    return TM_OK;
  }
  const int shift = std::max(0, f.bitsStored - 8);
  const uint32_t mask = f.bitsStored >= 32 ? 0xFFFFFFFFu : (1u << f.bitsStored) - 1;
  auto sample8 = [&](const uint8_t* p) { return uint8_t((ReadSample(p, f.bytes, f.big) & mask) >> shift); };

  if (f.photo == Photo::Palette) {
    CTmPalette pal;
    if (int rc = LoadPalette(obj, pal); rc != TM_OK) return rc;
    if (f.size < pixels * size_t(f.bytes)) return TM_ERR_PIXEL_DATA_SHORT;
    for (size_t i = 0; i < pixels; ++i) {
      const long index = long(ReadSample(f.data + i * size_t(f.bytes), f.bytes, f.big) & mask) - pal.first;
      for (int c = 0; c < 3; ++c) {
        const auto& t = pal.table[c];
        out[3 * i + size_t(c)] = t[size_t(std::clamp<long>(index, 0, long(t.size()) - 1))];
      }
    }
    return TM_OK;
  }
  if (f.photo == Photo::YbrFull422 || f.photo == Photo::YbrPartial422) {
    // native 4:2:2: Y0 Y1 Cb Cr for every pair of pixels
    if (f.bytes != 1 || img.columns % 2 != 0) return TM_ERR_UNSUPPORTED_PIXELS;
    if (f.size < pixels * 2) return TM_ERR_PIXEL_DATA_SHORT;
    for (size_t i = 0; i < pixels; i += 2) {
      const uint8_t* s = f.data + i * 2;
      uint8_t* p = out + 3 * i;
      p[0] = s[0], p[1] = s[2], p[2] = s[3];
      p[3] = s[1], p[4] = s[2], p[5] = s[3];
      YbrToRgb(p, f.photo == Photo::YbrPartial422);
      YbrToRgb(p + 3, f.photo == Photo::YbrPartial422);
    }
    return TM_OK;
  }
  if (f.size < pixels * 3 * size_t(f.bytes)) return TM_ERR_PIXEL_DATA_SHORT;
  const size_t step = size_t(f.bytes);
  for (size_t i = 0; i < pixels; ++i) {
    for (int c = 0; c < 3; ++c) {
      const size_t index = f.planar ? size_t(c) * pixels + i : 3 * i + size_t(c);
      out[3 * i + size_t(c)] = sample8(f.data + index * step);
    }
    if (f.photo == Photo::YbrFull) YbrToRgb(out + 3 * i, false);
  }
  return TM_OK;
}

// PackBits segment of one byte plane.
bool DecodeRleSegment(const uint8_t* src, size_t size, uint8_t* out, size_t n) {
  size_t in = 0, done = 0;
  while (done < n && in < size) {
    const int8_t header = int8_t(src[in++]);
    if (header >= 0) {
      const size_t count = size_t(header) + 1;
      if (in + count > size || done + count > n) return false;
      std::memcpy(out + done, src + in, count);
      in += count;
      done += count;
    } else if (header != -128) {
      const size_t count = size_t(1 - header);
      if (in >= size || done + count > n) return false;
      std::memset(out + done, src[in++], count);
      done += count;
    }
  }
  return done == n;
}

// RLE frame into a little-endian, interleaved frame of the file's samples.
int DecodeRle(const CTmImage& img, const std::vector<uint8_t>& frame, std::vector<uint8_t>& out) {
  if (frame.size() < 64) return TM_ERR_CODEC;
  auto u32 = [&](size_t p) {
    return uint32_t(frame[p]) | uint32_t(frame[p + 1]) << 8 | uint32_t(frame[p + 2]) << 16 |
           uint32_t(frame[p + 3]) << 24;
  };
  const int bytes = img.bitsAllocated / 8;
  const uint32_t segments = u32(0);
  if (segments != uint32_t(img.samplesPerPixel * bytes) || segments > 15) return TM_ERR_CODEC;
  const size_t pixels = size_t(img.rows) * size_t(img.columns);
  out.assign(pixels * segments, 0);
  std::vector<uint8_t> plane(pixels);
  for (uint32_t s = 0; s < segments; ++s) {
    const size_t begin = u32(4 + 4 * s);
    const size_t end = s + 1 < segments ? u32(8 + 4 * s) : frame.size();
    if (begin < 64 || begin > end || end > frame.size()) return TM_ERR_CODEC;
    if (!DecodeRleSegment(frame.data() + begin, end - begin, plane.data(), pixels)) return TM_ERR_CODEC;
    // segments run sample by sample, most significant byte first
    const size_t sample = s / size_t(bytes);
    const size_t byte = size_t(bytes) - 1 - s % size_t(bytes);
    const size_t stride = segments;
    uint8_t* dst = out.data() + sample * size_t(bytes) + byte;
    for (size_t i = 0; i < pixels; ++i) dst[i * stride] = plane[i];
  }
  return TM_OK;
}

// Fragments that make up frame (from 1) of encapsulated pixel data.
int FrameFragments(const CTmObject& obj, const CTmElement& el, const CTmImage& img, int frame,
                   std::vector<CTmFragment>& out) {
  if (el.fragments.size() < 2) return TM_ERR_PIXEL_DATA_SHORT;
  const std::vector<CTmFragment> data(el.fragments.begin() + 1, el.fragments.end());
  const size_t frames = size_t(img.numberOfFrames);
  if (frames == 1) {
    out = data;
    return TM_OK;
  }
  if (data.size() == frames) {
    out = {data[size_t(frame - 1)]};
    return TM_OK;
  }
  // offset table: byte offsets of each frame's first item after the table
  const CTmFragment& table = el.fragments.front();
  if (table.size >= 4 * frames) {
    const uint8_t* t = obj.Value(el) - el.valueOffset + table.offset;
    std::vector<size_t> starts;
    for (size_t i = 0; i < frames; ++i) starts.push_back(obj.U32(t + 4 * i));
    const size_t base = data.front().offset - 8;
    const size_t begin = starts[size_t(frame - 1)];
    const size_t end = size_t(frame) < frames ? starts[size_t(frame)] : SIZE_MAX;
    for (const CTmFragment& f : data) {
      const size_t at = f.offset - 8 - base;
      if (at >= begin && at < end) out.push_back(f);
    }
    return out.empty() ? TM_ERR_PIXEL_DATA_SHORT : TM_OK;
  }
  if (data.size() < frames) return TM_ERR_PIXEL_DATA_SHORT;
  // no table: a frame starts with a JPEG SOI or a JPEG 2000 SOC marker
  const uint8_t* base = obj.Value(el) - el.valueOffset;
  int current = 0;
  for (const CTmFragment& f : data) {
    const uint8_t* p = base + f.offset;
    const bool starts = f.size >= 2 && p[0] == 0xFF && (p[1] == 0xD8 || p[1] == 0x4F);
    if (starts || current == 0) ++current;
    if (current == frame) out.push_back(f);
  }
  return out.empty() ? TM_ERR_PIXEL_DATA_SHORT : TM_OK;
}

// True when a JPEG stream's markers say its three components are YCbCr:
// a JFIF header, an Adobe marker with colour transform 1, or components
// with different sampling factors.
bool JpegStreamIsYcc(const uint8_t* p, size_t n) {
  size_t i = 2;
  while (i + 4 <= n && p[i] == 0xFF) {
    const uint8_t marker = p[i + 1];
    const size_t length = size_t(p[i + 2]) << 8 | p[i + 3];
    if (marker == 0xDA || length < 2) break;  // start of scan: no more headers
    const uint8_t* segment = p + i + 4;
    const size_t size = std::min(length - 2, n - (i + 4));
    if (marker == 0xE0 && size >= 5 && std::memcmp(segment, "JFIF", 5) == 0) return true;
    if (marker == 0xEE && size >= 12 && std::memcmp(segment, "Adobe", 5) == 0) return segment[11] == 1;
    if ((marker == 0xC0 || marker == 0xC1) && size >= 15 && segment[5] == 3) {
      // subsampled components: only ever done to chroma
      if (segment[7] != segment[10] || segment[7] != segment[13]) return true;
    }
    i += 2 + length;
  }
  return false;
}

// The frame's headers are sound and its frame header agrees with the image.
bool JpegHeadersSound(const uint8_t* data, size_t size, const CTmImage& img) {
  imagingbase::SJpegFrame frame;
  return imagingbase::ReadJpegHeaders(data, size, frame) && frame.height == img.rows && frame.width == img.columns &&
         frame.components == img.samplesPerPixel;
}

// A stream that reads bytes in place.
class CTmMemoryIn : public std::streambuf {
 public:
  CTmMemoryIn(const uint8_t* data, size_t size) {
    char* begin = const_cast<char*>(reinterpret_cast<const char*>(data));
    setg(begin, begin, begin + size);
  }

 protected:
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override {
    if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
    const off_type from = dir == std::ios_base::beg   ? 0
                          : dir == std::ios_base::cur ? gptr() - eback()
                                                      : egptr() - eback();
    const off_type at = from + off;
    if (at < 0 || at > egptr() - eback()) return pos_type(off_type(-1));
    setg(eback(), eback() + at, egptr());
    return pos_type(at);
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
    return seekoff(off_type(pos), std::ios_base::beg, which);
  }
};

// A stream that writes into a block of fixed size; what does not fit is
// refused and remembered.
class CTmBlockOut : public std::streambuf {
 public:
  CTmBlockOut(uint8_t* block, size_t size) {
    char* begin = reinterpret_cast<char*>(block);
    setp(begin, begin + size);
  }
  size_t Written() const { return size_t(pptr() - pbase()); }
  bool Overflowed() const { return m_overflowed; }

 protected:
  int_type overflow(int_type) override {
    m_overflowed = true;
    return traits_type::eof();
  }

 private:
  bool m_overflowed = false;
};

// A lossless grey frame straight into the output block through GDCM's
// 8 or 16 bit decoder (the one its JPEG codec picks for the bits
// allocated), without the codec's fragment and stream copies. False when
// the decoder fails or its samples do not fill the block exactly: the
// caller then takes the codec's own path.
template <class Decoder>
bool DecodeLosslessGrey(const uint8_t* data, size_t size, const CTmImage& img, uint8_t* out) {
  try {
    Decoder decoder;
    const unsigned int dims[3] = {unsigned(img.columns), unsigned(img.rows), 1};
    decoder.SetNumberOfDimensions(2);
    decoder.SetDimensions(dims);
    decoder.SetPhotometricInterpretation(GdcmPhoto(img.photo));
    decoder.SetPlanarConfiguration(0);
    decoder.SetNeedByteSwap(false);
    decoder.gdcm::ImageCodec::SetPixelFormat(gdcm::PixelFormat(1, uint16_t(img.bitsAllocated), uint16_t(img.bitsStored),
                                                               uint16_t(img.highBit),
                                                               uint16_t(img.pixelRepresentation)));
    CTmMemoryIn in(data, size);
    std::istream is(&in);
    CTmBlockOut block(out, img.outputFrameBytes);
    std::ostream os(&block);
    return decoder.DecodeByStreams(is, os) && !block.Overflowed() && block.Written() == img.outputFrameBytes;
  } catch (...) { return false; }
}

bool DecodeLosslessGreyInto(const uint8_t* data, size_t size, const CTmImage& img, uint8_t* out) {
  if (img.IsColour() || img.samplesPerPixel != 1) return false;
  if (img.bitsAllocated == 8) return DecodeLosslessGrey<gdcm::JPEG8Codec>(data, size, img, out);
  if (img.bitsAllocated == 16) return DecodeLosslessGrey<gdcm::JPEG16Codec>(data, size, img, out);
  return false;
}

// The DCT processes (8 and 12 bit lossy JPEG) carry nothing above the
// stream's precision, yet GDCM's 12-bit decoder hands samples over with bit
// 15 set. GDCM's own reader clears it with the codec's unused-bit cleanup,
// left off here so that overlays kept in the high bits of lossless frames
// survive; this does the same for the lossy frames only. Keeps the stored
// bits of grey samples: unsigned ones masked, signed ones sign-extended from
// the stored top bit.
void KeepStoredBits(std::vector<uint8_t>& samples, int bytes, int bitsStored, bool isSigned) {
  if (bytes != 2 || bitsStored < 1 || bitsStored >= 16) return;
  const uint16_t mask = uint16_t((1u << bitsStored) - 1);
  const uint16_t sign = uint16_t(1u << (bitsStored - 1));
  for (size_t i = 0; i + 1 < samples.size(); i += 2) {
    uint16_t v;
    std::memcpy(&v, &samples[i], 2);  // host order, as the codec wrote it
    v &= mask;
    if (isSigned && (v & sign)) v |= uint16_t(~mask);
    std::memcpy(&samples[i], &v, 2);
  }
}

// Decodes an encapsulated frame. A lossless JPEG grey frame goes straight
// into target (img.outputFrameBytes, *inTarget set); any other frame into
// out, described by frame.
int DecodeWithCodec(const CTmObject& obj, const CTmImage& img, int type, const std::vector<CTmFragment>& fragments,
                    std::vector<uint8_t>& out, CTmFrame& frame, uint8_t* target, bool* inTarget) {
  std::unique_ptr<gdcm::ImageCodec> codec;
  switch (type) {
    case DIF_CMP_J2K_LOSSLESS:
    case DIF_CMP_J2K: break;  // below, through OpenJPEG
    case DIF_CMP_JPEG_BASELINE:
    case DIF_CMP_JPEG_EXTENDED:
    case DIF_CMP_JPEG_LOSSLESS:
    case DIF_CMP_JPEG_LOSSLESS_SV1: codec = std::make_unique<gdcm::JPEGCodec>(); break;
    case DIF_CMP_JPEG_LS_LOSSLESS:
    case DIF_CMP_JPEG_LS_NEAR: codec = std::make_unique<gdcm::JPEGLSCodec>(); break;

    default: return TM_ERR_UNSUPPORTED_SYNTAX;
  }
  const uint8_t* base = obj.Value(*obj.Find(0x7FE00010u)) - obj.Find(0x7FE00010u)->valueOffset;
  // A frame in one fragment is read where it lies; only one in several is joined.
  std::vector<uint8_t> joined;
  const uint8_t* data = nullptr;
  size_t size = 0;
  if (fragments.size() == 1) {
    data = base + fragments.front().offset;
    size = fragments.front().size;
  } else {
    for (const CTmFragment& f : fragments) joined.insert(joined.end(), base + f.offset, base + f.offset + f.size);
    data = joined.data();
    size = joined.size();
  }
  if (type == DIF_CMP_J2K || type == DIF_CMP_J2K_LOSSLESS) {
    const int rc = DecodeJ2k(data, size, img, out, frame);
    if (rc == TM_OK && img.photo == Photo::Palette) frame.photo = Photo::Palette;
    return rc;
  }
  const bool jpegLs = type == DIF_CMP_JPEG_LS_LOSSLESS || type == DIF_CMP_JPEG_LS_NEAR;
  if (!JpegHeadersSound(data, size, img)) return TM_ERR_CODEC;
  const bool lossless = type == DIF_CMP_JPEG_LOSSLESS || type == DIF_CMP_JPEG_LOSSLESS_SV1;
  if (lossless) {
    const ELossless result = DecodeLosslessJpeg(data, size, img, target);
    if (result == ELossless::Broken) return TM_ERR_CODEC;
    if (result == ELossless::Decoded) {
      *inTarget = true;
      return TM_OK;
    }
  }
  // GDCM's JPEG decoders skip a segment past the end of their input for ever
  if (!jpegLs && !imagingbase::JpegSegmentsInside(data, size)) return TM_ERR_CODEC;
  if (lossless && DecodeLosslessGreyInto(data, size, img, target)) {
    *inTarget = true;
    return TM_OK;
  }
  try {
    gdcm::SmartPointer<gdcm::SequenceOfFragments> sq = new gdcm::SequenceOfFragments;
    for (const CTmFragment& f : fragments) {
      gdcm::Fragment frag;
      frag.SetByteValue(reinterpret_cast<const char*>(base + f.offset), gdcm::VL(uint32_t(f.size)));
      sq->AddFragment(frag);
    }
    gdcm::DataElement in(gdcm::Tag(0x7FE0, 0x0010));
    in.SetValue(*sq);
    const unsigned int dims[3] = {unsigned(img.columns), unsigned(img.rows), 1};
    // the pixel format goes last: the JPEG codec hands the settings made
    // so far to its 8, 12 or 16 bit decoder when it gets it
    codec->SetNumberOfDimensions(2);
    codec->SetDimensions(dims);
    codec->SetPhotometricInterpretation(GdcmPhoto(img.photo));
    codec->SetPlanarConfiguration(img.planar ? 1 : 0);
    codec->SetNeedByteSwap(false);
    codec->SetPixelFormat(gdcm::PixelFormat(uint16_t(img.samplesPerPixel), uint16_t(img.bitsAllocated),
                                            uint16_t(img.bitsStored), uint16_t(img.highBit),
                                            uint16_t(img.pixelRepresentation)));
    // The codecs report through GDCM's trace streams, which go to the log
    // sink; nothing serialises decodes of distinct handles.
    gdcm::DataElement decoded;
    if (!codec->Decode(in, decoded)) return TM_ERR_CODEC;
    const gdcm::ByteValue* bv = decoded.GetByteValue();
    if (!bv) return TM_ERR_CODEC;
    out.assign(bv->GetPointer(), bv->GetPointer() + bv->GetLength());
    const gdcm::PixelFormat& pf = codec->GetPixelFormat();
    frame.bytes = pf.GetBitsAllocated() > 16 ? 4 : pf.GetBitsAllocated() > 8 ? 2 : 1;
    frame.bitsStored = std::min<int>(pf.GetBitsStored(), frame.bytes * 8);
    if ((type == DIF_CMP_JPEG_BASELINE || type == DIF_CMP_JPEG_EXTENDED) && !img.IsColour())
      KeepStoredBits(out, frame.bytes, frame.bitsStored, img.pixelRepresentation == 1);
    frame.planar = int(codec->GetPlanarConfiguration());
    Photo photo = FromGdcmPhoto(codec->GetPhotometricInterpretation().GetType());
    // GDCM leaves YBR samples as they are (upsampled to full size); the
    // JPEG 2000 decoder has undone its own colour transform
    if (photo == Photo::YbrFull422 || photo == Photo::YbrPartial422) photo = Photo::YbrFull;
    if (photo == Photo::YbrComponent || photo == Photo::Unknown) photo = img.IsColour() ? Photo::Rgb : img.photo;
    // lossy JPEG labelled RGB whose stream says it holds YCbCr
    if (photo == Photo::Rgb && (type == DIF_CMP_JPEG_BASELINE || type == DIF_CMP_JPEG_EXTENDED) && !fragments.empty() &&
        JpegStreamIsYcc(base + fragments.front().offset, fragments.front().size))
      photo = Photo::YbrFull;
    if (img.photo == Photo::Palette) photo = Photo::Palette;
    frame.photo = photo;
  } catch (...) { return TM_ERR_CODEC; }
  frame.data = out.data();
  frame.size = out.size();
  frame.big = false;
  return TM_OK;
}

}  // namespace

int DescribeImage(const CTmObject& obj, CTmImage& img) {
  const CTmElement* pixels = obj.Find(0x7FE00010u);
  if (!pixels) return TM_ERR_NO_PIXEL_DATA;
  auto spp = obj.Integer(0x00280002);
  auto rows = obj.Integer(0x00280010);
  auto columns = obj.Integer(0x00280011);
  auto bitsAllocated = obj.Integer(0x00280100);
  if (!rows || !columns || !bitsAllocated) return TM_ERR_ELEMENT_MISSING;
  img.samplesPerPixel = int(spp.value_or(1));
  img.rows = int(*rows);
  img.columns = int(*columns);
  img.bitsAllocated = int(*bitsAllocated);
  img.bitsStored = int(obj.Integer(0x00280101).value_or(img.bitsAllocated));
  img.highBit = int(obj.Integer(0x00280102).value_or(img.bitsStored - 1));
  img.pixelRepresentation = int(obj.Integer(0x00280103).value_or(0));
  img.planar = int(obj.Integer(0x00280006).value_or(0));
  const long frames = obj.Integer(0x00280008).value_or(1);
  auto photoText = obj.TextValue(0x00280004, 0);
  img.photo = photoText ? PhotoFromText(*photoText) : (img.samplesPerPixel == 3 ? Photo::Rgb : Photo::Mono2);

  if (img.rows <= 0 || img.columns <= 0 || frames < 1 || frames > kMaxFrames) return TM_ERR_BAD_VALUE;
  img.numberOfFrames = int(frames);
  const bool bitmap = img.bitsAllocated == 1 && img.samplesPerPixel == 1 && !pixels->encapsulated;
  if (img.bitsAllocated != 8 && img.bitsAllocated != 16 && img.bitsAllocated != 32 && !bitmap)
    return TM_ERR_UNSUPPORTED_PIXELS;
  if (img.bitsStored < 1 || img.bitsStored > img.bitsAllocated || img.highBit < img.bitsStored - 1 ||
      img.highBit >= img.bitsAllocated || img.pixelRepresentation < 0 || img.pixelRepresentation > 1 ||
      img.planar < 0 || img.planar > 1)
    return TM_ERR_BAD_VALUE;
  switch (img.photo) {
    case Photo::Mono1:
    case Photo::Mono2:
    case Photo::Palette:
      if (img.samplesPerPixel != 1) return TM_ERR_BAD_VALUE;
      break;
    case Photo::Unknown: return TM_ERR_UNSUPPORTED_PIXELS;
    default:
      if (img.samplesPerPixel != 3) return TM_ERR_BAD_VALUE;
      break;
  }
  const size_t count = size_t(img.rows) * size_t(img.columns);
  if (count > kMaxPixelsPerFrame) return TM_ERR_TOO_LARGE;
  if (bitmap) {
    // one bit per pixel, frames packed one after the other without padding
    img.fileFrameBytes = 0;
    img.outputFrameBytes = count;
    if (pixels->valueSize * 8 / count < size_t(img.numberOfFrames)) return TM_ERR_PIXEL_DATA_SHORT;
    return TM_OK;
  }
  const size_t bytes = size_t(img.bitsAllocated / 8);
  img.fileFrameBytes = count * size_t(img.samplesPerPixel) * bytes;
  if ((img.photo == Photo::YbrFull422 || img.photo == Photo::YbrPartial422) && !pixels->encapsulated)
    img.fileFrameBytes = count * 2 * bytes;
  img.outputFrameBytes = img.IsColour() ? count * 3 : count * bytes;
  if (img.fileFrameBytes > kMaxFrameBytes || img.outputFrameBytes > kMaxFrameBytes) return TM_ERR_TOO_LARGE;
  if (!pixels->encapsulated) {
    if (pixels->valueSize / img.fileFrameBytes < size_t(img.numberOfFrames)) return TM_ERR_PIXEL_DATA_SHORT;
  } else if (pixels->fragments.size() < 2) {
    return TM_ERR_PIXEL_DATA_SHORT;
  }
  return TM_OK;
}

void FillInfo(const CTmObject& obj, const CTmImage& img, DIF_IMAGE_INFO& info) {
  info = DIF_IMAGE_INFO{};
  info.rows = img.rows;
  info.columns = img.columns;
  info.numberOfFrames = img.numberOfFrames;
  info.planarConfiguration = 0;
  if (img.IsColour()) {
    info.samplesPerPixel = 3;
    info.bitsAllocated = 8;
    info.bitsStored = 8;
    info.highBit = 7;
    info.pixelRepresentation = 0;
    info.photometric = DIF_PHOTO_RGB;
  } else {
    info.samplesPerPixel = 1;
    info.bitsAllocated = std::max(8, img.bitsAllocated);  // bitmaps become a byte per pixel
    info.bitsStored = img.bitsStored;
    info.highBit = img.highBit;
    info.pixelRepresentation = img.pixelRepresentation;
    info.photometric = img.photo == Photo::Mono1 ? DIF_PHOTO_MONOCHROME1 : DIF_PHOTO_MONOCHROME2;
  }
  info.rescaleSlope = 1.0;
  auto slope = obj.Number(0x00281053);
  auto intercept = obj.Number(0x00281052);
  if (slope && intercept && std::isfinite(*slope) && std::isfinite(*intercept)) {
    info.rescalePresent = 1;
    info.rescaleSlope = *slope;
    info.rescaleIntercept = *intercept;
  }
  auto center = obj.Number(0x00281050);
  auto width = obj.Number(0x00281051);
  if (center && width && std::isfinite(*center) && std::isfinite(*width) && *width > 0) {
    info.windowPresent = 1;
    info.windowCenter = *center;
    info.windowWidth = *width;
  }
  if (info.windowPresent)
    info.valueMode = DIF_VALUE_WINDOW | (info.rescalePresent && info.rescaleSlope != 0 ? DIF_VALUE_RESCALE : 0);
}

int DecodeFrame(const CTmObject& obj, const CTmImage& img, int frame, uint8_t* out) {
  const CTmElement* el = obj.Find(0x7FE00010u);
  if (!el) return TM_ERR_NO_PIXEL_DATA;
  if (img.bitsAllocated == 1) {
    const size_t count = img.outputFrameBytes;
    const size_t first = size_t(frame - 1) * count;
    const uint8_t* v = obj.Value(*el);
    if (el->valueSize * 8 < first + count) return TM_ERR_PIXEL_DATA_SHORT;
    for (size_t i = 0; i < count; ++i) out[i] = (v[(first + i) / 8] >> ((first + i) % 8)) & 1;
    return TM_OK;
  }
  if (!el->encapsulated) {
    const size_t offset = size_t(frame - 1) * img.fileFrameBytes;
    if (el->valueSize < offset + img.fileFrameBytes) return TM_ERR_PIXEL_DATA_SHORT;
    const CTmFrame f{obj.Value(*el) + offset,
                     img.fileFrameBytes,
                     img.bitsAllocated / 8,
                     img.bitsStored,
                     obj.m_syntax.bigEndian,
                     img.planar,
                     img.photo};
    return ConvertFrame(obj, img, f, out);
  }
  std::vector<CTmFragment> fragments;
  if (int rc = FrameFragments(obj, *el, img, frame, fragments); rc != TM_OK) return rc;
  std::vector<uint8_t> decoded;
  CTmFrame f{};
  bool inTarget = false;
  if (obj.m_syntax.cmpType == DIF_CMP_RLE) {
    std::vector<uint8_t> joined;
    for (const CTmFragment& fr : fragments)
      joined.insert(joined.end(), obj.Value(*el) - el->valueOffset + fr.offset,
                    obj.Value(*el) - el->valueOffset + fr.offset + fr.size);
    if (int rc = DecodeRle(img, joined, decoded); rc != TM_OK) return rc;
    f = CTmFrame{decoded.data(),
                 decoded.size(),
                 img.bitsAllocated / 8,
                 img.bitsStored,
                 false,
                 0,
                 img.photo == Photo::YbrFull422 ? Photo::YbrFull : img.photo};
  } else {
    if (int rc = DecodeWithCodec(obj, img, obj.m_syntax.cmpType, fragments, decoded, f, out, &inTarget); rc != TM_OK)
      return rc;
    if (inTarget) return TM_OK;
  }
  return ConvertFrame(obj, img, f, out);
}

int CompressionHistory(const CTmObject& obj, DIF_CMP_HISTORY& history) {
  history = DIF_CMP_HISTORY{};
  const int type = obj.m_syntax.cmpType;
  auto lossyText = obj.TextValue(0x00282110, 0);
  if (lossyText && !lossyText->empty()) history.lossy = *lossyText == "01";
  else
    history.lossy = type == DIF_CMP_JPEG_BASELINE || type == DIF_CMP_JPEG_EXTENDED || type == DIF_CMP_J2K ||
                    type == DIF_CMP_JPEG_LS_NEAR;
  history.quality = history.lossy ? 0 : 100;

  history.factor = 1;
  if (auto ratio = obj.Number(0x00282112); ratio && *ratio >= 1 && *ratio < 1e6) {
    history.factor = int(std::lround(*ratio));
  } else if (const CTmElement* el = obj.Find(0x7FE00010u); el && el->encapsulated) {
    CTmImage img;
    size_t encoded = 0;
    for (size_t i = 1; i < el->fragments.size(); ++i) encoded += el->fragments[i].size;
    if (DescribeImage(obj, img) == TM_OK && encoded > 0)
      history.factor = std::max(1, int(std::lround(double(img.fileFrameBytes) * img.numberOfFrames / double(encoded))));
  }

  static const char* const kNames[] = {"Uncompressed",
                                       "Deflate",
                                       "JPEG Baseline",
                                       "JPEG Extended",
                                       "JPEG Lossless",
                                       "JPEG Lossless SV1",
                                       "JPEG-LS Lossless",
                                       "JPEG-LS Lossy",
                                       "JPEG 2000 Lossless",
                                       "JPEG 2000",
                                       "RLE"};
  std::string_view method = type >= 0 && type <= DIF_CMP_RLE ? kNames[type] : "";
  if (auto given = obj.TextValue(0x00282114, 0); given && !given->empty()) method = *given;
  const size_t n = std::min<size_t>(method.size(), DIF_CMP_METHOD_LEN);
  std::memcpy(history.method, method.data(), n);
  history.method[n] = '\0';
  return TM_OK;
}

}  // namespace tagmill
