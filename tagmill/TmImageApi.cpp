// The image calls: information, decoding, display preparation, overlays and
// resampling.
#include "TmPixels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

using namespace tagmill;

namespace {

// Describes and decodes frames of a data set, then prepares, overlays and scales the decoded block
// in place or into a new one. DIF_IMAGE_INFO travels with the block through these calls: decoding
// fills it, and each later step reads it to interpret the samples and updates it when their
// meaning or size changes, so the two must stay paired. Overlay bits are gathered before
// preparation, because preparation overwrites the unused high bits that may hold them, and are
// burnt in afterwards.
constexpr size_t kMaxScaledPixels = size_t(1) << 28;

// Each factor is widened before multiplying, so large images do not overflow int: 512 x 512 with
// one 16-bit sample gives 524288 bytes.
size_t BlockBytes(const DIF_IMAGE_INFO& info) {
  return size_t(info.rows) * size_t(info.columns) * size_t(info.samplesPerPixel) * size_t(info.bitsAllocated / 8);
}

// Checks the caller's description before any loop trusts it. It ensures that the shift in
// PrepareGrey is not negative, and that the default cases of the switches on bitsAllocated mean 32
// bits. With 12 of 16 bits stored, highBit may be 11 to 15.
bool ValidBlockInfo(const DIF_IMAGE_INFO& info) {
  const bool grey =
      info.samplesPerPixel == 1 && (info.bitsAllocated == 8 || info.bitsAllocated == 16 || info.bitsAllocated == 32);
  const bool colour = info.samplesPerPixel == 3 && info.bitsAllocated == 8;
  return (grey || colour) && info.rows > 0 && info.columns > 0 && info.bitsStored >= 1 &&
         info.bitsStored <= info.bitsAllocated && info.highBit >= info.bitsStored - 1 &&
         info.highBit < info.bitsAllocated;
}

// One pass over the samples with the sign and the inversion fixed at compile
// time and every operation in the width of the unit, so that the loop
// vectorises. v is masked to the bits stored; (v ^ s) - s sign-extends it
// from the stored top bit s in the unit's width.
template <class T, bool Sign, bool Invert>
void PrepareUnits(T* p, size_t n, unsigned shift, T mask, T signBit) {
  for (size_t i = 0; i < n; ++i) {
    // The outer casts undo the promotion to int, keeping the arithmetic in the width of T.
    T v = T(T(p[i] >> shift) & mask);
    if constexpr (Sign) {
      // With 12 bits stored in 16, signBit is 0x0800: 0x0FFF becomes 0x07FF after the xor and
      // 0xFFFF after the subtraction, which is -1.
      v = T(T(v ^ signBit) - signBit);
      if constexpr (Invert) v = T(~v);
    } else if constexpr (Invert) {
      // Subtracting from the mask keeps the result within the stored bits: for 12 bits, 0 becomes
      // 4095 and 4095 becomes 0.
      v = T(mask - v);
    }
    p[i] = v;
  }
}

// Masked to the bits stored and sign-extended (signed samples keep two's
// complement in the width of their unit) or inverted (-1 - v for signed
// samples, the largest value - v for unsigned ones).
template <class T>
void PrepareGrey(T* p, size_t n, int bitsStored, int highBit, bool sign, bool invert) {
  // Moves the lowest stored bit down to bit 0: highBit 15 with 12 bits stored gives a shift of 4.
  const unsigned shift = unsigned(highBit + 1 - bitsStored);
  // The shift is done in 64 bits because bitsStored may be 32, which would be undefined on a
  // 32-bit value.
  const T mask = T((uint64_t(1) << bitsStored) - 1);
  const T signBit = T(uint64_t(1) << (bitsStored - 1));
  // When the samples fill their unit completely, masking and sign extension change nothing, so
  // without inversion the pass is skipped.
  const bool whole = shift == 0 && bitsStored == int(8 * sizeof(T));
  if (sign) {
    if (invert) PrepareUnits<T, true, true>(p, n, shift, mask, signBit);
    else if (!whole) PrepareUnits<T, true, false>(p, n, shift, mask, signBit);
  } else {
    if (invert) PrepareUnits<T, false, true>(p, n, shift, mask, signBit);
    else if (!whole) PrepareUnits<T, false, false>(p, n, shift, mask, signBit);
  }
}

int Prepare(DIF_IMAGE_INFO& info, void* block) {
  // The processed flag makes a second call harmless; without it an inversion, for example, would
  // be applied twice. Colour blocks are left alone and still report success.
  if (info.processed || info.samplesPerPixel != 1) return TM_OK;
  const size_t n = size_t(info.rows) * size_t(info.columns);
  const bool sign = info.pixelRepresentation == 1;
  const bool invert = info.photometric == DIF_PHOTO_MONOCHROME1;
  switch (info.bitsAllocated) {
    case 8: PrepareGrey(static_cast<uint8_t*>(block), n, info.bitsStored, info.highBit, sign, invert); break;
    case 16: PrepareGrey(static_cast<uint16_t*>(block), n, info.bitsStored, info.highBit, sign, invert); break;
    default: PrepareGrey(static_cast<uint32_t*>(block), n, info.bitsStored, info.highBit, sign, invert); break;
  }
  if (invert) {
    // An inverted sample is mirror - v: the largest value for unsigned
    // samples, -1 for signed ones.
    const double mirror = sign ? -1.0 : std::ldexp(1.0, info.bitsStored) - 1;
    if (info.valueMode & DIF_VALUE_WINDOW) {
      double c = info.windowCenter, w = info.windowWidth;
      if (info.valueMode & DIF_VALUE_RESCALE) {
        // With rescaling in force the window is given in rescaled units, so it is taken back to
        // stored values before mirroring. For 12 unsigned bits, slope 1 and intercept -1024,
        // centre 1000 becomes 2024 and is then mirrored to 4095 - 2024 = 2071.
        c = (c - info.rescaleIntercept) / info.rescaleSlope;
        // A width has no direction, so a negative slope must not make it negative.
        w = w / std::fabs(info.rescaleSlope);
      }
      info.windowCenter = mirror - c;
      info.windowWidth = w;
      // The window now refers to stored samples, so the rescale flag has to go; otherwise it would
      // be converted a second time.
      info.valueMode = DIF_VALUE_WINDOW;
    }
    if (info.rescalePresent) {
      // Keeps the rescaled result of each pixel unchanged. With slope 1, intercept -1024 and
      // mirror 4095 the new pair is -1 and 3071: a sample of 0 gave -1024, and its mirrored value
      // 4095 still does. The intercept must be updated first, as it needs the old slope.
      info.rescaleIntercept += info.rescaleSlope * mirror;
      info.rescaleSlope = -info.rescaleSlope;
    }
    info.photometric = DIF_PHOTO_MONOCHROME2;
  }
  // The samples now start at bit 0, so their top bit is at bitsStored - 1 wherever it was before.
  info.highBit = info.bitsStored - 1;
  info.processed = 1;
  return TM_OK;
}

// An overlay unpacked to one byte per pixel, row by row. The origin counts from 1 and may lie
// outside the image; Burn clips it.
struct CTmOverlay {
  int rows = 0, columns = 0, originRow = 1, originColumn = 1;
  std::vector<uint8_t> bits;  // one per overlay pixel
};

// Gathers the overlays that apply to one frame. Overlays with missing or unusable data are skipped
// rather than reported, so a broken one does not stop the image from being shown.
void CollectOverlays(const CTmObject& obj, const DIF_IMAGE_INFO& info, const void* block, int frame, int groupMask,
                     std::vector<CTmOverlay>& out) {
  for (int g = 0; g < 16; ++g) {
    // Bit g of the mask selects group 6000 + 2g (hex), and a mask of 0 selects all sixteen. Mask 5
    // picks groups 6000 and 6004.
    if (groupMask && !(groupMask & (1 << g))) continue;
    const uint32_t group = uint32_t(0x6000 + 2 * g) << 16;
    auto rows = obj.Integer(group | 0x0010);
    auto columns = obj.Integer(group | 0x0011);
    if (!rows || !columns || *rows <= 0 || *columns <= 0 || *rows * *columns > (1L << 26)) continue;
    CTmOverlay ov;
    ov.rows = int(*rows);
    ov.columns = int(*columns);
    ov.originRow = int(obj.Integer(group | 0x0050, 0).value_or(1));
    ov.originColumn = int(obj.Integer(group | 0x0050, 1).value_or(1));
    const size_t count = size_t(ov.rows) * size_t(ov.columns);
    const CTmElement* data = obj.Find(group | 0x3000);
    if (data && !data->truncated && !data->encapsulated) {
      const long frames = obj.Integer(group | 0x0015).value_or(1);
      const long firstFrame = obj.Integer(group | 0x0051).value_or(1);
      // An overlay with one frame applies to every image frame. Otherwise it starts at firstFrame:
      // with 10 overlay frames from image frame 3, image frame 5 uses index 2.
      long index = frames > 1 ? frame - firstFrame : 0;
      if (index < 0 || index >= frames) continue;
      // Overlay frames follow each other bit by bit without padding. For a 10 x 10 overlay, index
      // 1 starts at bit 100, which is bit 4 of byte 12.
      const size_t firstBit = size_t(index) * count;
      // Makes sure the whole frame lies within the value before any bit is read.
      if (data->valueSize * 8 < firstBit + count) continue;
      const uint8_t* v = obj.Value(*data);
      // Bits are numbered from the lowest bit of each 16-bit word. In little-endian data that
      // equals counting byte by byte, but big-endian words have their bytes swapped and must be
      // read through U16.
      const bool words = obj.m_syntax.bigEndian && data->vr == DCM_OW;
      ov.bits.resize(count);
      for (size_t k = 0; k < count; ++k) {
        const size_t bit = firstBit + k;
        ov.bits[k] = words ? (obj.U16(v + 2 * (bit / 16)) >> (bit % 16)) & 1 : (v[bit / 8] >> (bit % 8)) & 1;
      }
    } else {
      // overlay kept in unused high bits of the pixels
      const long position = obj.Integer(group | 0x0102).value_or(-1);
      // The bit must lie outside the stored sample bits, and since it shares the pixels' own
      // layout the overlay must match the image in size and start at 1,1. With 12 bits stored and
      // highBit 11, positions 12 to 15 qualify.
      const bool usable = info.samplesPerPixel == 1 && info.bitsAllocated == 16 && position >= 0 && position < 16 &&
                          (position > info.highBit || position < info.highBit + 1 - info.bitsStored) &&
                          ov.rows == info.rows && ov.columns == info.columns && ov.originRow == 1 &&
                          ov.originColumn == 1;
      if (!usable) continue;
      const uint16_t* p = static_cast<const uint16_t*>(block);
      ov.bits.resize(count);
      for (size_t k = 0; k < count; ++k) ov.bits[k] = (p[k] >> position) & 1;
    }
    out.push_back(std::move(ov));
  }
}

template <class T>
void Burn(T* p, const DIF_IMAGE_INFO& info, const CTmOverlay& ov, int spp, T pen) {
  for (int r = 0; r < ov.rows; ++r) {
    // The origin counts from 1, so origin 1 puts overlay row 0 on image row 0; with origin 0 that
    // row falls above the image and is skipped.
    const long y = long(r) + ov.originRow - 1;
    if (y < 0 || y >= info.rows) continue;
    for (int c = 0; c < ov.columns; ++c) {
      const long x = long(c) + ov.originColumn - 1;
      if (x < 0 || x >= info.columns || !ov.bits[size_t(r) * size_t(ov.columns) + size_t(c)]) continue;
      T* px = p + (size_t(y) * size_t(info.columns) + size_t(x)) * size_t(spp);
      // The same pen goes into each sample of the pixel, so on colour images the overlay comes out
      // grey or white.
      for (int s = 0; s < spp; ++s) px[s] = pen;
    }
  }
}

// Bilinear interpolation: each output sample blends up to four neighbouring source samples,
// whatever the scale. Source and destination must not overlap, as source pixels are read again for
// later output.
template <class T>
void Resample(const T* src, int sr, int sc, T* dst, int dr, int dc, int spp) {
  for (int y = 0; y < dr; ++y) {
    // Maps pixel centres onto each other. From 4 rows to 2, row 0 lands at 0.5 and blends rows 0
    // and 1 equally; from 2 rows to 4 it lands at -0.25 and is clamped to 0.
    const double fy = std::clamp((y + 0.5) * sr / dr - 0.5, 0.0, double(sr - 1));
    // At the last row y1 falls back to y0, so no row beyond the source is read.
    const int y0 = int(fy), y1 = std::min(y0 + 1, sr - 1);
    const double wy = fy - y0;
    for (int x = 0; x < dc; ++x) {
      const double fx = std::clamp((x + 0.5) * sc / dc - 0.5, 0.0, double(sc - 1));
      const int x0 = int(fx), x1 = std::min(x0 + 1, sc - 1);
      const double wx = fx - x0;
      for (int s = 0; s < spp; ++s) {
        auto at = [&](int yy, int xx) {
          return double(src[(size_t(yy) * size_t(sc) + size_t(xx)) * size_t(spp) + size_t(s)]);
        };
        const double top = at(y0, x0) * (1 - wx) + at(y0, x1) * wx;
        const double bottom = at(y1, x0) * (1 - wx) + at(y1, x1) * wx;
        dst[(size_t(y) * size_t(dc) + size_t(x)) * size_t(spp) + size_t(s)] =
            T(std::lround(top * (1 - wy) + bottom * wy));
      }
    }
  }
}

// Decodes frame into the block that block(bytes) gives for the frame's
// decoded size (null: no memory) and refills info to describe it.
template <class Block>
int DecodeImageData(DCM_OBJECT* dataSet, DIF_IMAGE_INFO* info, int type, int frame, Block&& block) {
  CTmObject* obj = CTmObject::From(dataSet);
  if (!obj || !info) return TM_ERR_BAD_ARGUMENT;
  // Deflate compresses the data set as a whole, not the pixels, so once parsed its pixel data is
  // as plain as uncompressed data and the two types are interchangeable.
  auto native = [](int t) { return t == DIF_CMP_NONE || t == DIF_CMP_DEFLATE; };
  const int own = obj->m_syntax.cmpType;
  if (type != own && !(native(type) && native(own))) return TM_ERR_CMP_MISMATCH;
  CTmImage img;
  if (int rc = DescribeImage(*obj, img); rc != TM_OK) return rc;
  if (frame < 1 || frame > img.numberOfFrames) return TM_ERR_BAD_FRAME;
  // Encapsulated pixels contradict a native syntax. If the syntax is known the file is malformed;
  // if not, the pixels may use a compression that cannot be named.
  if (obj->Find(0x7FE00010u)->encapsulated && native(own))
    return obj->m_syntax.known ? TM_ERR_MALFORMED : TM_ERR_UNSUPPORTED_SYNTAX;
  // The buffer is requested only after the checks above, so a refused call allocates nothing.
  uint8_t* out = block(img.outputFrameBytes);
  if (!out) return TM_ERR_NO_MEMORY;
  int rc;
  // Caught here so that running out of memory comes back as a code and dif_get_image_data_at can
  // still free its buffer.
  try {
    rc = DecodeFrame(*obj, img, frame, out);
  } catch (const std::bad_alloc&) { rc = TM_ERR_NO_MEMORY; }
  if (rc != TM_OK) return rc;
  // Filled only after decoding has succeeded, so a failed call leaves the caller's info as it was.
  FillInfo(*obj, img, *info);
  info->frame = frame;
  return TM_OK;
}

}  // namespace

extern "C" {

int dif_get_image_info(DCM_OBJECT* dataSet, DIF_IMAGE_INFO** info) {
  return GuardCode([&]() -> int {
    CTmObject* obj = CTmObject::From(dataSet);
    if (!obj || !info) return TM_ERR_BAD_ARGUMENT;
    *info = nullptr;
    CTmImage img;
    if (int rc = DescribeImage(*obj, img); rc != TM_OK) return rc;
    auto* record = new (std::nothrow) DIF_IMAGE_INFO;
    if (!record) return TM_ERR_NO_MEMORY;
    FillInfo(*obj, img, *record);
    *info = record;
    return TM_OK;
  });
}

int dif_free_image_info(DIF_IMAGE_INFO** info) {
  return GuardCode([&]() -> int {
    if (!info) return TM_ERR_BAD_ARGUMENT;
    delete *info;
    *info = nullptr;
    return TM_OK;
  });
}

int dif_get_image_data_at(DCM_OBJECT* dataSet, DIF_IMAGE_INFO* info, int type, int frame, void** block) {
  return GuardCode([&]() -> int {
    if (!block) return TM_ERR_BAD_ARGUMENT;
    *block = nullptr;
    uint8_t* out = nullptr;
    // The lambda keeps the allocated pointer in out, so the buffer can be freed if decoding fails
    // after the allocation.
    const int rc = DecodeImageData(dataSet, info, type, frame, [&](size_t bytes) {
      out = static_cast<uint8_t*>(std::malloc(bytes));
      return out;
    });
    if (rc != TM_OK) {
      std::free(out);
      return rc;
    }
    *block = out;
    return TM_OK;
  });
}

int dif_get_image_data_into(DCM_OBJECT* dataSet, DIF_IMAGE_INFO* info, int type, int frame, void* block, size_t size) {
  return GuardCode([&]() -> int {
    if (!block) return TM_ERR_BAD_ARGUMENT;
    bool fits = true;
    const int rc = DecodeImageData(dataSet, info, type, frame, [&](size_t bytes) -> uint8_t* {
      // A null from the lambda normally means no memory; fits records that the caller's buffer was
      // too small, which is reported as a bad argument instead. A larger buffer than needed is
      // fine.
      fits = bytes <= size;
      return fits ? static_cast<uint8_t*>(block) : nullptr;
    });
    return fits ? rc : TM_ERR_BAD_ARGUMENT;
  });
}

int dif_free_image_data(void** block) {
  return GuardCode([&]() -> int {
    if (!block) return TM_ERR_BAD_ARGUMENT;
    // Blocks come from malloc, so they must be released with free and not with delete.
    std::free(*block);
    *block = nullptr;
    return TM_OK;
  });
}

int dif_cmp_get_compression_history(DIOBJ_META*, DCM_OBJECT* dataSet, DIF_CMP_HISTORY* history) {
  return GuardCode([&]() -> int {
    CTmObject* obj = CTmObject::From(dataSet);
    if (!obj || !history) return TM_ERR_BAD_ARGUMENT;
    return CompressionHistory(*obj, *history);
  });
}

int qor_difutil_process_image_data(DIF_IMAGE_INFO* info, void* block, int flags) {
  return GuardCode([&]() -> int {
    if (!info || !block || flags != 0 || !ValidBlockInfo(*info)) return TM_ERR_BAD_ARGUMENT;
    return Prepare(*info, block);
  });
}

int qor_difutil_process_image_add_ovly(DCM_OBJECT* dataSet, DIF_IMAGE_INFO* info, void* block, int frame, int burn,
                                       int groupMask, int process, int penValue) {
  return GuardCode([&]() -> int {
    CTmObject* obj = CTmObject::From(dataSet);
    if (!obj || !info || !block || !ValidBlockInfo(*info) || frame < 0) return TM_ERR_BAD_ARGUMENT;
    std::vector<CTmOverlay> overlays;
    // Must run before Prepare, which would wipe overlay bits kept above the stored samples. Frame
    // 0 means the frame noted in info, or 1 if none is noted.
    if (burn) CollectOverlays(*obj, *info, block, frame ? frame : std::max(1, info->frame), groupMask, overlays);
    if (process) Prepare(*info, block);
    if (overlays.empty()) return TM_OK;
    if (info->samplesPerPixel == 3) {
      for (const CTmOverlay& ov : overlays)
        Burn(static_cast<uint8_t*>(block), *info, ov, 3, uint8_t(penValue ? penValue : 255));
      return TM_OK;
    }
    // The largest value of the samples: of the bits stored, or of their signed
    // range once signed samples were prepared (the raw pixels carry the bits).
    const bool signedValues = info->processed && info->pixelRepresentation == 1;
    // For 12 bits stored the top is 4095, or 2047 once signed samples have been prepared, since
    // 4095 would then lie outside their range.
    const uint64_t top = (uint64_t(1) << (info->bitsStored - (signedValues ? 1 : 0))) - 1;
    // A pen of 0 means the brightest value. Others are masked, not clamped: 5000 with a top of
    // 4095 becomes 904.
    const uint64_t pen = penValue ? uint64_t(unsigned(penValue)) & top : top;
    for (const CTmOverlay& ov : overlays) {
      switch (info->bitsAllocated) {
        case 8: Burn(static_cast<uint8_t*>(block), *info, ov, 1, uint8_t(pen)); break;
        case 16: Burn(static_cast<uint16_t*>(block), *info, ov, 1, uint16_t(pen)); break;
        default: Burn(static_cast<uint32_t*>(block), *info, ov, 1, uint32_t(pen)); break;
      }
    }
    return TM_OK;
  });
}

// Replaces the caller's block with a scaled one and frees the old, so *block must come from
// malloc. On an error return both the block and info are unchanged. The limit is inclusive: 16384
// x 16384 is exactly 2^28 pixels and passes.
int difutil_scale_image_to(int rows, int columns, DIF_IMAGE_INFO* info, void** block) {
  return GuardCode([&]() -> int {
    if (!info || !block || !*block || !ValidBlockInfo(*info) || rows <= 0 || columns <= 0 ||
        size_t(rows) * size_t(columns) > kMaxScaledPixels)
      return TM_ERR_BAD_ARGUMENT;
    // Working on a copy keeps the old size at hand for Resample and leaves info untouched if the
    // allocation fails.
    DIF_IMAGE_INFO scaled = *info;
    scaled.rows = rows;
    scaled.columns = columns;
    void* out = std::malloc(BlockBytes(scaled));
    if (!out) return TM_ERR_NO_MEMORY;
    const int spp = info->samplesPerPixel;
    switch (info->bitsAllocated) {
      case 8:
        Resample(static_cast<const uint8_t*>(*block), info->rows, info->columns, static_cast<uint8_t*>(out), rows,
                 columns, spp);
        break;
      case 16:
        Resample(static_cast<const uint16_t*>(*block), info->rows, info->columns, static_cast<uint16_t*>(out), rows,
                 columns, spp);
        break;
      default:
        Resample(static_cast<const uint32_t*>(*block), info->rows, info->columns, static_cast<uint32_t*>(out), rows,
                 columns, spp);
        break;
    }
    std::free(*block);
    *block = out;
    *info = scaled;
    return TM_OK;
  });
}

}  // extern "C"
