// Lossless JPEG (the Huffman-coded lossless process) of one grey component,
// decoded straight into the caller's block. Streams of other kinds (several
// components or scans, restart intervals, arithmetic coding) are left to
// GDCM's decoder by the caller.
#include "TmPixels.h"

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

namespace tagmill {

namespace {

constexpr int kFastBits = 11;

// A Huffman table of differences' magnitude categories: a lookup of the next
// kFastBits bits for the short codes, the canonical limits for the rest.
struct CTmHuffman {
  bool defined = false;
  uint8_t fastLength[1 << kFastBits] = {};  // 0: a longer code
  uint8_t fastValue[1 << kFastBits] = {};
  // Where code and extra bits together fit the lookup: the bits they take
  // (0: they do not fit) and the difference they give.
  uint8_t fastTotal[1 << kFastBits] = {};
  int32_t fastDifference[1 << kFastBits] = {};
  int32_t maxCode[17] = {};  // largest code of each length, -1 none
  int32_t valueOffset[17] = {};
  uint8_t values[256] = {};
};

// Builds the table from the counts of codes per length and the values in
// code order; false for a table no stream can use (more codes than a length
// holds, a category above 16).
bool BuildHuffman(const uint8_t* counts, const uint8_t* values, size_t nValues, CTmHuffman& h) {
  h = CTmHuffman{};
  int32_t code = 0;
  size_t k = 0;
  for (int length = 1; length <= 16; ++length) {
    const int n = counts[length - 1];
    h.valueOffset[length] = int32_t(k) - code;
    for (int i = 0; i < n; ++i, ++code, ++k) {
      if (k >= nValues || values[k] > 16) return false;
      if (length <= kFastBits) {
        const int shift = kFastBits - length;
        for (int suffix = 0; suffix < (1 << shift); ++suffix) {
          const int index = (code << shift) | suffix;
          h.fastLength[index] = uint8_t(length);
          h.fastValue[index] = values[k];
        }
      }
    }
    h.maxCode[length] = n ? code - 1 : -1;
    if (code >= (int32_t(1) << length)) return false;
    code <<= 1;
  }
  std::memcpy(h.values, values, nValues);
  for (int index = 0; index < (1 << kFastBits); ++index) {
    const int length = h.fastLength[index], category = h.fastValue[index];
    if (!length || length + (category == 16 ? 0 : category) > kFastBits) continue;
    int difference = 0;
    if (category == 16) {
      difference = 32768;
    } else if (category > 0) {
      const int v = (index >> (kFastBits - length - category)) & ((1 << category) - 1);
      difference = v < (1 << (category - 1)) ? v - (1 << category) + 1 : v;
    }
    h.fastTotal[index] = uint8_t(length + (category == 16 ? 0 : category));
    h.fastDifference[index] = difference;
  }
  h.defined = true;
  return true;
}

// Reads the scan's bits most significant first; stuffed zeros after FF are
// dropped. At a marker or the end of the data it feeds zeros and counts them.
class CTmBitReader {
 public:
  CTmBitReader(const uint8_t* p, const uint8_t* end) : m_p(p), m_end(end) {}

  // At least 32 bits in the accumulator.
  void Fill() {
    if (m_bits >= 32) return;
    while (m_bits <= 56) {
      uint64_t byte = 0;
      if (!m_stopped && m_p < m_end && *m_p != 0xFF) {
        byte = *m_p++;
      } else if (const uint8_t* q = Stuffed(); q) {
        byte = 0xFF;
        m_p = q + 1;
      } else {
        m_stopped = true;  // a marker (or fill bytes before one) or the end
        ++m_padding;
      }
      m_acc |= byte << (56 - m_bits);
      m_bits += 8;
    }
  }
  uint32_t Peek(int n) const { return uint32_t(m_acc >> (64 - n)); }
  void Skip(int n) {
    m_acc <<= n;
    m_bits -= n;
  }
  // True when more bits were taken than the data held.
  bool Overrun() const { return m_bits < 8 * m_padding; }
  // Where the data stopped: the marker after the scan, or the end. Valid
  // once every byte read has been taken, up to the last one's padding.
  const uint8_t* Stop() const { return m_p; }
  bool LeftOnlyPadding() const { return m_bits - 8 * m_padding < 8; }

 private:
  // At an FF: the zero that makes it (and any FF before the zero) one data
  // byte FF, or null when a marker or the end follows.
  const uint8_t* Stuffed() const {
    if (m_stopped || m_p >= m_end) return nullptr;
    const uint8_t* q = m_p + 1;
    while (q < m_end && *q == 0xFF) ++q;
    return q < m_end && *q == 0x00 ? q : nullptr;
  }

  const uint8_t* m_p;
  const uint8_t* m_end;
  uint64_t m_acc = 0;
  int m_bits = 0;
  int m_padding = 0;  // bytes of zeros fed past the data
  bool m_stopped = false;
};

// The magnitude category of the next difference; -1 for a code the table
// does not hold.
inline int DecodeCategory(CTmBitReader& in, const CTmHuffman& h) {
  const uint32_t peek = in.Peek(kFastBits);
  if (const int length = h.fastLength[peek]) {
    in.Skip(length);
    return h.fastValue[peek];
  }
  for (int length = kFastBits + 1; length <= 16; ++length) {
    const int32_t code = int32_t(in.Peek(length));
    if (code <= h.maxCode[length]) {
      in.Skip(length);
      return h.values[code + h.valueOffset[length]];
    }
  }
  return -1;
}

// What the headers up to the scan say.
struct CTmLosslessScan {
  int precision = 0;
  int rows = 0, columns = 0;
  int predictor = 0;
  int pointTransform = 0;
  const CTmHuffman* table = nullptr;
  const uint8_t* data = nullptr;  // the entropy-coded data
};

// Reads the headers: false when the stream is not one this decoder takes.
bool ReadScan(const uint8_t* d, size_t n, CTmHuffman* tables, CTmLosslessScan& scan) {
  if (n < 4 || d[0] != 0xFF || d[1] != 0xD8) return false;
  int component = -1;
  size_t i = 2;
  while (i + 4 <= n) {
    if (d[i] != 0xFF) return false;
    const uint8_t marker = d[i + 1];
    if (marker == 0xFF) {
      ++i;
      continue;
    }
    const size_t length = size_t(d[i + 2]) << 8 | d[i + 3];
    if (length < 2 || i + 2 + length > n) return false;
    const uint8_t* seg = d + i + 4;
    const size_t size = length - 2;
    switch (marker) {
      case 0xC3:  // the lossless frame
        if (size < 9 || seg[5] != 1) return false;
        scan.precision = seg[0];
        scan.rows = seg[1] << 8 | seg[2];
        scan.columns = seg[3] << 8 | seg[4];
        component = seg[6];
        break;
      case 0xC4:  // Huffman tables
        for (size_t at = 0; at < size;) {
          if (size - at < 17) return false;
          const int kind = seg[at] >> 4, id = seg[at] & 15;
          const uint8_t* counts = seg + at + 1;
          size_t count = 0;
          for (int l = 0; l < 16; ++l) count += counts[l];
          if (kind != 0 || id > 3 || count > 256 || size - at - 17 < count) return false;
          if (!BuildHuffman(counts, seg + at + 17, count, tables[id])) return false;
          at += 17 + count;
        }
        break;
      case 0xDD:  // restart interval: none taken here
        if (size < 2 || (seg[0] | seg[1]) != 0) return false;
        break;
      case 0xDA: {
        if (size < 6 || seg[0] != 1 || seg[1] != component) return false;
        const int id = seg[2] >> 4;
        scan.predictor = seg[3];
        scan.pointTransform = seg[5] & 15;
        if (id > 3 || !tables[id].defined || (seg[5] >> 4) != 0) return false;
        scan.table = &tables[id];
        scan.data = seg + size;
        return component >= 0 && scan.predictor >= 1 && scan.predictor <= 7 && scan.precision >= 2 &&
               scan.precision <= 16 && scan.pointTransform < scan.precision;
      }
      default:
        // other frames (DCT, arithmetic, hierarchical) and conditioning
        // are not for this decoder; application data and comments pass
        if (!(marker == 0xDB || (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE)) return false;
        break;
    }
    i += 2 + length;
  }
  return false;
}

// The prediction of a sample from its left (a), upper (b) and upper-left (c)
// neighbours.
inline int Predict(int predictor, int a, int b, int c) {
  switch (predictor) {
    case 1: return a;
    case 2: return b;
    case 3: return c;
    case 4: return a + b - c;
    case 5: return a + ((b - c) >> 1);
    case 6: return b + ((a - c) >> 1);
    default: return (a + b) >> 1;
  }
}

// The next difference; INT_MIN for a code the table does not hold.
inline int DecodeDifference(CTmBitReader& in, const CTmHuffman& h) {
  in.Fill();
  const uint32_t peek = in.Peek(kFastBits);
  if (const int total = h.fastTotal[peek]) {
    in.Skip(total);
    return h.fastDifference[peek];
  }
  const int category = DecodeCategory(in, h);
  if (category <= 0) return category == 0 ? 0 : INT_MIN;
  if (category == 16) return 32768;
  const int v = int(in.Peek(category));
  in.Skip(category);
  return v < (1 << (category - 1)) ? v - (1 << category) + 1 : v;
}

// Decodes one row of samples, each its prediction plus the difference
// modulo 2^16: the first row from the left (its first sample from first),
// the first column from above. False for a code the table does not hold.
// The reader and the sample to the left stay in registers for the row.
template <int Predictor>
bool DecodeRow(CTmBitReader& reader, const CTmHuffman& h, const int32_t* above, int32_t* row, int columns,
               int first) {
  CTmBitReader in = reader;
  int diff = DecodeDifference(in, h);
  bool sound = diff != INT_MIN;
  int left = ((above ? above[0] : first) + diff) & 0xFFFF;
  row[0] = left;
  if (!above) {
    for (int x = 1; x < columns && sound; ++x) {
      diff = DecodeDifference(in, h);
      sound = diff != INT_MIN;
      left = (left + diff) & 0xFFFF;
      row[x] = left;
    }
  } else {
    for (int x = 1; x < columns && sound; ++x) {
      diff = DecodeDifference(in, h);
      sound = diff != INT_MIN;
      left = (Predict(Predictor, left, above[x], above[x - 1]) + diff) & 0xFFFF;
      row[x] = left;
    }
  }
  reader = in;
  return sound;
}

using RowDecoder = bool (*)(CTmBitReader&, const CTmHuffman&, const int32_t*, int32_t*, int, int);

RowDecoder RowDecoderFor(int predictor) {
  static const RowDecoder kDecoders[] = {DecodeRow<1>, DecodeRow<2>, DecodeRow<3>, DecodeRow<4>,
                                         DecodeRow<5>, DecodeRow<6>, DecodeRow<7>};
  return kDecoders[predictor - 1];
}

// A row of samples into the block's units, which need not be aligned.
template <class Unit>
void StoreRow(const int32_t* row, int columns, int shift, uint8_t* out) {
  for (int x = 0; x < columns; ++x) {
    const Unit v = Unit(row[x] << shift);
    std::memcpy(out + size_t(x) * sizeof(Unit), &v, sizeof(Unit));
  }
}

}  // namespace

ELossless DecodeLosslessJpeg(const uint8_t* data, size_t size, const CTmImage& img, uint8_t* out) {
  if (img.IsColour() || img.samplesPerPixel != 1 || (img.bitsAllocated != 8 && img.bitsAllocated != 16))
    return ELossless::NotTaken;
  auto tables = std::make_unique<CTmHuffman[]>(4);
  CTmLosslessScan scan;
  if (!ReadScan(data, size, tables.get(), scan) || scan.rows != img.rows || scan.columns != img.columns ||
      scan.precision > img.bitsAllocated)
    return ELossless::NotTaken;
  const int columns = scan.columns;
  std::vector<int32_t> rows(2 * size_t(columns));
  int32_t* above = nullptr;
  int32_t* row = rows.data();
  const RowDecoder decode = RowDecoderFor(scan.predictor);
  const int first = 1 << (scan.precision - scan.pointTransform - 1);
  CTmBitReader in(scan.data, data + size);
  for (int y = 0; y < scan.rows; ++y) {
    if (!decode(in, *scan.table, above, row, columns, first)) {
      Log(TM_LOG_WARNING, "codec: lossless JPEG data holds a code its table does not");
      return ELossless::Broken;
    }
    if (in.Overrun()) {
      Log(TM_LOG_WARNING, "codec: lossless JPEG data ends before the frame's last sample");
      return ELossless::Broken;
    }
    const size_t at = size_t(y) * size_t(columns) * size_t(img.bitsAllocated / 8);
    if (img.bitsAllocated == 16) StoreRow<uint16_t>(row, columns, scan.pointTransform, out + at);
    else StoreRow<uint8_t>(row, columns, scan.pointTransform, out + at);
    above = row;
    row = row == rows.data() ? rows.data() + columns : rows.data();
  }
  // Every sample read: what is left of the data is the last byte's padding,
  // then the end of the image. Anything else (more scans, bytes the samples
  // did not take) goes to GDCM's decoder, which says what it makes of it.
  const uint8_t* stop = in.Stop();
  const uint8_t* end = data + size;
  if (!in.LeftOnlyPadding()) return ELossless::NotTaken;
  while (stop < end && *stop == 0xFF && stop + 1 < end && stop[1] == 0xFF) ++stop;
  if (end - stop < 2 || stop[0] != 0xFF || stop[1] != 0xD9) return ELossless::NotTaken;
  return ELossless::Decoded;
}

}  // namespace tagmill
