// The kit's requests: the parameter block is checked, the operation's codec
// runs on execute, rows move between the caller's queues and the codecs at
// the stride the region reports, and the caller's defer function hears of
// the end, of errors, of a full output queue and of input that ends early.
#include "KitImage.h"

#include <CodecMessages.h>
#include <JpegMarkers.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace imagingkit {

namespace {

// Lives in the block's KitState from REQ_INIT until REQ_TERM or the next REQ_INIT. Pegasus alone
// creates and deletes it.
struct CKitState {
  // Set while a request runs, the final defer call included, so that calls made from the defer
  // function can be told from ordinary ones.
  bool inRequest = false;
  // A terminate that arrived during a request; the delete waits until the request no longer needs
  // the state.
  bool terminatePending = false;
  CKitImage streamImage;  // JPEG 2000 expand: the header read on initialise
};

bool IsPack(int32_t op) {
  return op == OP_LOSSLESS_JPEG_PACK || op == OP_LOSSY_JPEG_PACK || op == OP_J2K_PACK || op == OP_WAVELET_PACK;
}
bool IsExpand(int32_t op) {
  return op == OP_LOSSLESS_JPEG_EXPAND || op == OP_LOSSY_JPEG_EXPAND || op == OP_J2K_EXPAND || op == OP_WAVELET_EXPAND;
}
// Has the signature the codec message scope expects, with the parameter block as user pointer. The
// number is dropped, and so is the text when the caller set no message function.
void SendMessage(int, const char* text, void* user) {
  auto* p = static_cast<PIC_PARM*>(user);
  if (p->MessageFn) p->MessageFn(p, text);
}

// Calls the caller's defer function; nonzero means it gave up.
RESPONSE Defer(PIC_PARM* p, RESPONSE response) { return p->DeferFn ? p->DeferFn(p, response) : 0; }

// Measures the queue's capacity from Start to End, not the filled part between Front and Rear. A
// missing or inverted buffer counts as 0, which keeps the subtraction from wrapping.
size_t QueueBytes(const QUEUE& q) { return q.Start && q.End > q.Start ? size_t(q.End - q.Start) : 0; }

// Makes room for need bytes in the output queue, asking the caller to grow it.
void EnsureOutput(PIC_PARM* p, size_t need) {
  // The caller may grow the queue in steps, say from 400 to 700 to 1000 bytes for a need of 1000,
  // but each call has to add room or the loop ends with an error. With no defer function nothing
  // grows, so the first pass fails. Start may change here, so read it afterwards.
  while (QueueBytes(p->Put) < need) {
    const size_t before = QueueBytes(p->Put);
    // A negative status that is in the block by now is passed on in place of the general
    // out-of-space error.
    if (Defer(p, RES_PUT_NEED_SPACE) != 0 || QueueBytes(p->Put) <= before)
      throw CKitError(p->Status < 0 ? p->Status : ERR_OUT_OF_SPACE, "output queue full");
  }
}

// The input queue's bytes; when they are fewer than need, the caller hears
// that the input ended early.
std::pair<const uint8_t*, size_t> InputBytes(PIC_PARM* p, size_t need) {
  // Need is a minimum; the size returned covers all the bytes queued. The defer call is a notice
  // only: its answer is ignored and the request fails even if the caller adds data.
  const QUEUE& q = p->Get;
  if (!q.Front || q.Rear < q.Front) throw CKitError(ERR_BAD_PARAMETERS, "input queue");
  size_t size = size_t(q.Rear - q.Front);
  if (size < need) {
    Defer(p, RES_GET_NEED_DATA);
    throw CKitError(ERR_INPUT_ENDED, "input ended early");
  }
  return {q.Front, size};
}

// Bytes per sample and samples per pixel of a region of the kit's layout.
struct SLayout {
  int components;
  int bytes;
};

// Accepts just the pixel types an expand can write; others throw. Samples over 8 bits take two
// bytes, so 12-bit gray has 2 and 48-bit colour has 3 times 2.
SLayout RegionLayout(const REGION& r) {
  switch (r.PixType) {
    case PT_RGB: return {3, r.Bpp > 24 ? 2 : 1};
    case PT_CM:
    case PT_GRAY:
    case PT_GRAYM: return {1, r.Bpp > 8 ? 2 : 1};
    default: throw CKitError(ERR_BAD_PARAMETERS, "pixel type");
  }
}

// The sign tests come first because a negative stride cast to size_t would look huge and pass the
// row test. The product then bounds the memory a region can claim.
void CheckRegion(const REGION& r, size_t rowBytes) {
  if (r.Width < 1 || r.Height < 1 || r.Stride < 0 || size_t(r.Stride) < rowBytes ||
      size_t(r.Stride) * size_t(r.Height) > kMaxImageBytes)
    throw CKitError(ERR_BAD_PARAMETERS, "region");
}

// Writes the decoded image into the output queue at the region's stride.
// swap: 24-bit pixels red first in the image go out blue first.
void PutRows(PIC_PARM* p, const CKitImage& image, bool swap) {
  const REGION& r = p->u.Region;
  const SLayout layout = RegionLayout(r);
  // The region comes from the caller and the image from the stream. The row loop runs over the
  // image's size, so a mismatch would write past the rows the region allows for.
  if (layout.components != image.components || r.Width != image.width || r.Height != image.height)
    throw CKitError(ERR_BAD_DATA, "the stream's image differs from the region");
  const size_t outRow = size_t(r.Width) * size_t(layout.components) * size_t(layout.bytes);
  CheckRegion(r, outRow);
  // Counts the full stride for the last row too, although the padding after each row is left
  // unwritten.
  const size_t need = size_t(r.Stride) * size_t(r.Height);
  EnsureOutput(p, need);
  uint8_t* base = p->Put.Start;
  const bool reverse = (p->Put.QFlags & Q_REVERSE) != 0;
  const size_t n = size_t(image.components);
  // Whole rows can be copied only if sample size and colour order agree and no bits have to be
  // masked off.
  const bool same = layout.bytes == image.bytes && !(swap && n == 3) && !image.maskToPrecision;
  // For a precision of 12 the mask is 0xFFF, which clears the top four bits of each 16-bit sample.
  const uint32_t mask = image.maskToPrecision ? (1u << image.precision) - 1 : 0xFFFFFFFFu;
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* src = image.Data() + size_t(y) * image.RowBytes();
    // With Q_REVERSE the image's top row goes to the last slot: of 4 rows, row 0 lands in slot 3.
    uint8_t* dst = base + size_t(reverse ? image.height - 1 - y : y) * size_t(r.Stride);
    if (same) {
      std::memcpy(dst, src, outRow);
      continue;
    }
    for (int x = 0; x < image.width; ++x) {
      for (size_t c = 0; c < n; ++c) {
        // When swapping, the pixel's first and third samples trade places: for x = 1 and c = 0 the
        // source index is 3 + 2 = 5.
        const size_t from = size_t(x) * n + (swap && n == 3 ? 2 - c : c);
        const uint32_t v = (image.bytes == 1 ? src[from] : uint32_t(src[2 * from] | src[2 * from + 1] << 8)) & mask;
        uint8_t* at = dst + (size_t(x) * n + c) * size_t(layout.bytes);
        if (layout.bytes == 1) {
          // Two-byte samples keep their top 8 significant bits: 12-bit 0xABC shifts by 4 to 0xAB.
          // At 8 bits or fewer the shift is 0.
          at[0] = uint8_t(image.bytes == 2 ? v >> (image.precision > 8 ? image.precision - 8 : 0) : v);
        } else {
          // Low byte first. A one-byte sample going to a two-byte region is not scaled up; its
          // high byte is just 0.
          at[0] = uint8_t(v);
          at[1] = uint8_t(v >> 8);
        }
      }
    }
  }
  p->Put.Front = base;
  p->Put.Rear = base + need;
  // the region reports the rows' order as written
  p->u.Region.Flags = uint8_t(reverse ? r.Flags & ~RF_TopDown : r.Flags | RF_TopDown);
}

// Reads the region's rows from the input queue into an image of the
// codec's layout. swap: 24-bit pixels blue first in memory become red first.
// view: rows that need no change are read where they lie.
CKitImage GetRows(PIC_PARM* p, bool swap, bool view) {
  // The switch settles the codec's layout and the length of an input row. Only then are the region
  // and queue checked, because both checks depend on that length.
  const REGION& r = p->u.Region;
  CKitImage image;
  image.width = r.Width;
  image.height = r.Height;
  size_t inRow = 0;
  enum { Plain, Rgb555, Rgb565, Cmyk, Palette } kind = Plain;
  switch (r.PixType) {
    case PT_CM:
      // Indexed pixels with a colour table become 24-bit colour. Without one they fall through and
      // are coded as gray, the index serving as the sample.
      if (r.Bpp == 8 && p->Head.biClrUsed > 0) {
        kind = Palette;
        image.components = 3;
        image.precision = 8;
        inRow = size_t(r.Width);
        swap = true;
        break;
      }
      [[fallthrough]];
    case PT_GRAY:
    case PT_GRAYM:
      if (r.Bpp < 1 || r.Bpp > 16) throw CKitError(ERR_BAD_PARAMETERS, "gray bits");
      image.components = 1;
      image.precision = r.Bpp;
      inRow = size_t(r.Width) * (r.Bpp > 8 ? 2 : 1);
      break;
    case PT_RGB:
    case PT_YUV:
      if (r.Bpp != 24 && r.Bpp != 48) throw CKitError(ERR_BAD_PARAMETERS, "colour bits");
      image.components = 3;
      image.precision = r.Bpp / 3;
      inRow = size_t(r.Width) * size_t(r.Bpp / 8);
      // Swapping the first and third samples makes sense for red and blue only; here it would
      // exchange Y with V.
      if (r.PixType == PT_YUV) swap = false;
      break;
    case PT_RGB555:
    case PT_RGB565:
      kind = r.PixType == PT_RGB555 ? Rgb555 : Rgb565;
      image.components = 3;
      image.precision = 8;
      inRow = size_t(r.Width) * 2;
      swap = true;
      break;
    case PT_CMYK:
      kind = Cmyk;
      image.components = 3;
      image.precision = 8;
      inRow = size_t(r.Width) * 4;
      swap = true;
      break;
    default: throw CKitError(ERR_BAD_PARAMETERS, "pixel type");
  }
  image.bytes = image.precision > 8 ? 2 : 1;
  CheckRegion(r, inRow);
  // The last row needs no padding behind it: with stride 8, 3 rows and 6 bytes per row, 8 * 2 + 6
  // = 22 bytes are enough.
  const size_t need = size_t(r.Stride) * size_t(r.Height - 1) + inRow;
  const auto [data, size] = InputBytes(p, need);
  const bool reverse = (p->Get.QFlags & Q_REVERSE) != 0;
  const size_t n = size_t(image.components);
  // Reading in place requires rows that are top first, unpadded and in the codec's sample order.
  // The image then points into the caller's input queue, so it must not be used after the request
  // or written through.
  if (view && kind == Plain && !(n == 3 && swap) && !reverse && size_t(r.Stride) == inRow) {
    image.CheckSize();
    image.external = data;
    return image;
  }
  image.Allocate();
  for (int y = 0; y < r.Height; ++y) {
    // Q_REVERSE means the queue holds the bottom row first, so the top row is fetched from the
    // last slot.
    const uint8_t* src = data + size_t(reverse ? r.Height - 1 - y : y) * size_t(r.Stride);
    uint8_t* dst = image.samples.data() + size_t(y) * image.RowBytes();
    switch (kind) {
      case Plain:
        if (n == 3 && swap) {
          // Whole samples move, so the two bytes of a 16-bit sample stay together and only the
          // colour order turns round.
          const size_t b = size_t(image.bytes);
          for (int x = 0; x < r.Width; ++x)
            for (size_t c = 0; c < 3; ++c)
              std::memcpy(dst + (size_t(x) * 3 + c) * b, src + (size_t(x) * 3 + 2 - c) * b, b);
        } else {
          std::memcpy(dst, src, inRow);
        }
        break;
      case Rgb555:
      case Rgb565:
        for (int x = 0; x < r.Width; ++x) {
          // The pixel is read low byte first. Five-bit fields scale by 255 / 31 and the six-bit
          // green of 565 by 255 / 63, so full intensity reaches 255; a five-bit 16 becomes 131.
          const unsigned v = unsigned(src[2 * x] | src[2 * x + 1] << 8);
          const unsigned red = kind == Rgb555 ? (v >> 10) & 31 : (v >> 11) & 31;
          const unsigned green = kind == Rgb555 ? ((v >> 5) & 31) * 255 / 31 : ((v >> 5) & 63) * 255 / 63;
          dst[3 * x] = uint8_t(red * 255 / 31);
          dst[3 * x + 1] = uint8_t(green);
          dst[3 * x + 2] = uint8_t((v & 31) * 255 / 31);
        }
        break;
      case Cmyk:
        for (int x = 0; x < r.Width; ++x) {
          const uint8_t* s = src + 4 * x;
          // Black is added to each ink and the sum is capped at 255 so that the result cannot go
          // below 0. Inks 100, 0, 0 with black 50 give 105, 205, 205.
          for (int c = 0; c < 3; ++c) dst[3 * x + c] = uint8_t(255 - std::min(255, s[c] + s[3]));
        }
        break;
      case Palette:
        for (int x = 0; x < r.Width; ++x) {
          const RGBQUAD& q = p->ColorTable[src[x]];
          dst[3 * x] = q.rgbRed;
          dst[3 * x + 1] = q.rgbGreen;
          dst[3 * x + 2] = q.rgbBlue;
        }
        break;
    }
  }
  return image;
}

// Start is read only after EnsureOutput, since the caller may have put a new buffer there.
void PutBytes(PIC_PARM* p, const uint8_t* bytes, size_t size) {
  EnsureOutput(p, size);
  std::memcpy(p->Put.Start, bytes, size);
  p->Put.Front = p->Put.Start;
  p->Put.Rear = p->Put.Start + size;
}

void Execute(PIC_PARM* p, CKitState& state) {
  const REGION& r = p->u.Region;
  // The flag matters to the JPEG operations alone: when it is clear, memory is blue first and the
  // rows are swapped to or from the codec's red-first order. JPEG 2000 and wavelet rows pass
  // unswapped either way.
  const bool swap = (r.Flags & RF_SwapRB) != 0;
  switch (p->Op) {
    case OP_LOSSLESS_JPEG_EXPAND:
    case OP_LOSSY_JPEG_EXPAND: {
      const auto [data, size] = InputBytes(p, 4);
      CKitImage image;
      if (p->Op == OP_LOSSLESS_JPEG_EXPAND) {
        DecodeLosslessJpeg(data, size, image);
      } else {
        // 8-bit rows go straight into the output queue when the region takes them as they come
        SRowTarget target;
        // Direct decoding needs a region whose samples are single bytes and whose stride holds a
        // full row. Otherwise the target stays empty and the rows go through PutRows.
        const bool eightBit = (r.PixType == PT_GRAY && r.Bpp == 8) || (r.PixType == PT_RGB && r.Bpp == 24);
        if (eightBit && r.Width > 0 && r.Height > 0 && r.Stride >= r.Width * (r.Bpp / 8) &&
            size_t(r.Stride) * size_t(r.Height) <= kMaxImageBytes) {
          // The room must be there before decoding starts, because the decoder writes to this
          // buffer itself.
          EnsureOutput(p, size_t(r.Stride) * size_t(r.Height));
          target = SRowTarget{p->Put.Start, size_t(r.Stride), (p->Put.QFlags & Q_REVERSE) != 0, !swap, r.Width,
                              r.Height,     r.Bpp / 8};
        }
        DecodeLossyJpeg(data, size, p->u.Smoothing != 0, image, target.base ? &target : nullptr);
        // The decoder reports whether it used the target. If it did, only the queue's marks and
        // the row order remain to be set; if not, the image is written below like a lossless one.
        if (image.written) {
          p->Put.Front = p->Put.Start;
          p->Put.Rear = p->Put.Start + size_t(r.Stride) * size_t(r.Height);
          p->u.Region.Flags = uint8_t(target.reverse ? r.Flags & ~RF_TopDown : r.Flags | RF_TopDown);
          break;
        }
      }
      PutRows(p, image, !swap);
      break;
    }
    case OP_J2K_EXPAND: {
      const auto [data, size] = InputBytes(p, 4);
      CKitImage image;
      DecodeJ2k(data, size, image);
      PutRows(p, image, false);
      break;
    }
    case OP_WAVELET_EXPAND: {
      const auto [data, size] = InputBytes(p, kWaveletHeaderBytes);
      SWaveletHeader header;
      if (!ReadWaveletHeader(data, size, header)) throw CKitError(ERR_BAD_DATA, "not a wavelet stream");
      CKitImage image;
      DecodeJ2k(data + kWaveletHeaderBytes, size - kWaveletHeaderBytes, image);
      // The wrapper's header and the code inside it each state a size, and a stream where they
      // disagree is refused before rows are written.
      if (image.width != header.width || image.height != header.height || image.components != header.samples)
        throw CKitError(ERR_BAD_DATA, "wavelet stream differs from its header");
      PutRows(p, image, false);
      break;
    }
    case OP_LOSSLESS_JPEG_PACK: {
      // The encoder gets a const image, so rows may be read in place. The lossy case below asks
      // for a copy because it changes the samples.
      const CKitImage image = GetRows(p, !swap, true);
      const std::vector<uint8_t> bytes = EncodeLosslessJpeg(image);
      PutBytes(p, bytes.data(), bytes.size());
      break;
    }
    case OP_LOSSY_JPEG_PACK: {
      CKitImage image = GetRows(p, !swap, false);
      if (image.components == 1 && image.precision > 8) {
        // 12-bit samples: 9 to 11 bits as they are, more shifted down to 12
        const int shift = std::max(0, image.precision - 12);
        // A 16-bit sample is shifted by 4, so 0xABCD becomes 0xABC, while a 10-bit sample is
        // shifted by 0 and keeps its value. Precision is set to 12 for both.
        for (size_t i = 0; i + 1 < image.samples.size(); i += 2) {
          uint16_t v;
          std::memcpy(&v, &image.samples[i], 2);
          v = uint16_t((v >> shift) & 0xFFF);
          std::memcpy(&image.samples[i], &v, 2);
        }
        image.precision = 12;
      } else if (image.precision < 8) {
        // Only the stated precision rises; the samples are not stretched, so a 6-bit 63 is coded
        // as 63 out of 255.
        image.precision = 8;
      }
      if (image.components == 3 && image.bytes != 1) throw CKitError(ERR_BAD_PARAMETERS, "48-bit colour");
      const std::vector<uint8_t> bytes = EncodeLossyJpeg(image, p->u.LumFactor, p->u.ChromFactor, p->u.SubSampling,
                                                         p->u.HuffmanMode == 2, r.PixType == PT_YUV);
      PutBytes(p, bytes.data(), bytes.size());
      break;
    }
    case OP_J2K_PACK: {
      const CKitImage image = GetRows(p, false, true);
      const std::vector<uint8_t> bytes = EncodeJ2k(image, p->u.TargetSize, p->u.TileWidth, p->u.TileHeight);
      PutBytes(p, bytes.data(), bytes.size());
      break;
    }
    case OP_WAVELET_PACK: {
      const CKitImage image = GetRows(p, false, true);
      SWaveletHeader header;
      // Counts the bits stored, not the significant ones: 12-bit gray is recorded as 16, and
      // colour as 24 or 48.
      header.bitCount = image.components == 3 ? 24 * image.bytes : 8 * image.bytes;
      header.samples = image.components;
      header.width = image.width;
      header.height = image.height;
      std::vector<uint8_t> bytes(kWaveletHeaderBytes);
      WriteWaveletHeader(header, bytes.data());
      // The target covers header and code together, so the header's share is taken off first. A
      // target too small for both still passes 1, since 0 is what the encoder gets when no target
      // was set.
      const size_t budget = p->u.TargetSize > kWaveletHeaderBytes ? p->u.TargetSize - kWaveletHeaderBytes : 0;
      const std::vector<uint8_t> code = EncodeJ2k(image, p->u.TargetSize ? std::max<size_t>(budget, 1) : 0, 0, 0);
      bytes.insert(bytes.end(), code.begin(), code.end());
      PutBytes(p, bytes.data(), bytes.size());
      break;
    }
    default: throw CKitError(ERR_BAD_OPCODE, "operation");
  }
  (void)state;
}

// Initialise: the block's operation and region are ones the kit takes; a
// JPEG 2000 expand reads the stream's header and, when asked, describes its
// output in the region.
void Initialize(PIC_PARM* p, CKitState& state) {
  if (!IsPack(p->Op) && !IsExpand(p->Op)) throw CKitError(ERR_BAD_OPCODE, "operation");
  REGION& r = p->u.Region;
  if (p->Op == OP_J2K_EXPAND) {
    const QUEUE& q = p->Get;
    // This operation needs its input queue filled on initialise already; for the others the queue
    // is first looked at on execute.
    if (!q.Front || q.Rear <= q.Front) throw CKitError(ERR_BAD_PARAMETERS, "input queue");
    ReadJ2kHeader(q.Front, size_t(q.Rear - q.Front), state.streamImage);
    const CKitImage& s = state.streamImage;
    if (r.Flags & RF_StreamRegion) {
      r.Signature = 'R';
      r.PixType = s.components == 3 ? PT_RGB : PT_GRAY;
      // Bits are given by storage, so 12-bit gray yields 16 here, whereas biBitCount below keeps
      // the precision and yields 12.
      r.Bpp = s.components == 3 ? 24 * s.bytes : (s.bytes == 2 ? 16 : 8);
      r.Width = s.width;
      r.Height = s.height;
      r.Stride = int32_t(s.RowBytes());
      r.Offset = 0;
    }
    p->Head.biSize = sizeof(BITMAPINFOHEADER);
    p->Head.biWidth = s.width;
    p->Head.biHeight = s.height;
    p->Head.biPlanes = 1;
    p->Head.biBitCount = WORD(s.components * (s.bytes == 2 ? s.precision : 8));
  }
  // With a row length of 0 only the region's shape and total size are tested. Whether the stride
  // holds a row is checked on execute, when the layout is known.
  CheckRegion(r, 0);
}

}  // namespace

}  // namespace imagingkit

using namespace imagingkit;

// Describes the stream in Head without any kit state, so it can be called before REQ_INIT. It
// returns 1 with QBIT_HEADER acknowledged, or 0 with the reason in Status; a null block returns 0
// alone.
extern "C" __attribute__((visibility("default"))) int32_t PegasusQuery(PIC_PARM* p) {
  if (!p) return 0;
  if (p->ParmSize != int32_t(sizeof(PIC_PARM)) || p->ParmVer != PIC_PARM_VERSION) {
    p->Status = ERR_BAD_VERSION;
    return 0;
  }
  p->FlagsAck = 0;
  const QUEUE& q = p->Get;
  if (!q.Front || q.Rear <= q.Front) {
    p->Status = ERR_BAD_PARAMETERS;
    return 0;
  }
  const uint8_t* data = q.Front;
  const size_t size = size_t(q.Rear - q.Front);
  BITMAPINFOHEADER& h = p->Head;
  // Cleared before the stream is recognised, so after a refused stream the caller's earlier header
  // values are gone.
  h = BITMAPINFOHEADER{};
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biPlanes = 1;
  imagingbase::SJpegFrame frame;
  SWaveletHeader wavelet;
  // JPEG is tried first, then the wavelet header. Among JPEG frames, marker C3 is lossless and C0
  // to C2 are the baseline, extended and progressive kinds; other frame types are refused.
  if (imagingbase::ReadJpegHeaders(data, size, frame) && frame.width > 0 && frame.height > 0) {
    // JPEG's sizes are 16-bit already
    if (frame.marker == 0xC3) h.biCompression = CODE_LJPG;
    else if (frame.marker >= 0xC0 && frame.marker <= 0xC2) h.biCompression = CODE_JPEG;
    else {
      p->Status = ERR_BAD_DATA;
      return 0;
    }
    h.biWidth = frame.width;
    h.biHeight = frame.height;
    // All components count: three of 8 bits give 24, one of 12 bits gives 12.
    h.biBitCount = WORD(frame.precision * frame.components);
  } else if (ReadWaveletHeader(data, size, wavelet)) {
    h.biCompression = CODE_QWV1;
    h.biWidth = wavelet.width;
    h.biHeight = wavelet.height;
    h.biBitCount = WORD(wavelet.bitCount);
  } else {
    p->Status = ERR_BAD_DATA;
    return 0;
  }
  p->Status = ERR_NONE;
  p->FlagsAck = QBIT_HEADER;
  return 1;
}

// Calls follow the order initialise, execute, terminate, and execute may be repeated on one state.
// Failures come back as RES_ERR with the reason in Status.
extern "C" __attribute__((visibility("default"))) RESPONSE Pegasus(PIC_PARM* p, int32_t request) {
  if (!p) return RES_ERR;
  if (p->ParmSize != int32_t(sizeof(PIC_PARM)) || p->ParmVer != PIC_PARM_VERSION) {
    p->Status = ERR_BAD_VERSION;
    return RES_ERR;
  }
  auto* state = static_cast<CKitState*>(p->KitState);
  // Handled ahead of the re-entry check, because terminate is the one request accepted from inside
  // the defer function.
  if (request == REQ_TERM) {
    if (state && state->inRequest) {
      state->terminatePending = true;  // asked from the defer function: freed when the request returns
    } else {
      // Deleting null does nothing, so a terminate without a prior initialise, or a second one,
      // also ends with RES_DONE.
      delete state;
      p->KitState = nullptr;
    }
    return RES_DONE;
  }
  if (request != REQ_INIT && request != REQ_EXEC) {
    p->Status = ERR_BAD_REQUEST;
    return RES_ERR;
  }
  if (state && state->inRequest) {
    // Asked from the defer function: initialising would free the state the
    // running request uses.
    p->Status = ERR_BAD_REQUEST;
    return RES_ERR;
  }
  if (request == REQ_INIT) {
    // A repeated initialise drops the previous state, so no terminate is needed in between.
    delete state;
    // The allocation lies outside the try block below, so a failure has to show as null and not as
    // an exception.
    state = new (std::nothrow) CKitState;
    p->KitState = state;
    if (!state) {
      p->Status = ERR_OUT_OF_SPACE;
      return RES_ERR;
    }
  } else if (!state) {
    p->Status = ERR_BAD_REQUEST;
    return RES_ERR;
  }
  imagingbase::CCodecMessageScope scope(&SendMessage, p);
  state->inRequest = true;
  int32_t status = ERR_NONE;
  // Failures in the request, including exceptions out of the caller's functions, become a status
  // here, so the steps that clear the mark and free the state still run.
  try {
    if (request == REQ_INIT) Initialize(p, *state);
    else Execute(p, *state);
  } catch (const CKitError& e) {
    status = e.status;
    SendMessage(2, (std::string("kit: ") + e.what()).c_str(), p);
  } catch (const std::bad_alloc&) { status = ERR_OUT_OF_SPACE; } catch (...) {
    status = ERR_CODEC;
  }
  RESPONSE result = RES_DONE;
  if (status != ERR_NONE) {
    // Set before the defer call so that the function can read the reason. A failed initialise is
    // reported by the return value alone, and its state stays until terminate or the next
    // initialise.
    p->Status = status;
    if (request == REQ_EXEC) Defer(p, RES_ERR);
    result = RES_ERR;
  } else {
    p->Status = ERR_NONE;
    if (request == REQ_EXEC) Defer(p, RES_DONE);
  }
  // Marked until after the final defer call: a terminate asked from it only
  // notes that the state goes once the request returns.
  state->inRequest = false;
  // The result was fixed earlier, so a terminate asked for during the request does not change what
  // it returns.
  if (state->terminatePending) {
    delete state;
    p->KitState = nullptr;
  }
  return result;
}
