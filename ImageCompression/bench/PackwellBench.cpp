// Packwell's pack and expand of a 512 x 512 CT slice beside the codec
// libraries called directly, and the DICOM RLE expansion.
#include "QorIcCodecs.h"
#include "QorIcExpandFrame.h"

#include <J2kStream.h>
#include <benchmark/benchmark.h>
#include <gdcmDataElement.h>
#include <gdcmFragment.h>
#include <gdcmJPEGCodec.h>
#include <gdcmSequenceOfFragments.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#define XMD_H
extern "C" {
#include <jpeglib.h>
}

namespace {

constexpr int kW = 512, kH = 512;

std::vector<uint8_t> Slice(int bits) {
  std::vector<uint8_t> out;
  uint32_t noise = 1;
  const uint32_t top = (1u << bits) - 1;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      noise = noise * 1103515245u + 12345u;
      const double r = std::hypot(x - kW / 2, y - kH / 2) / kW;
      const uint32_t v = std::min<uint32_t>(top, uint32_t((r < 0.42 ? 0.45 : 0.02) * top) + ((noise >> 16) & 31));
      out.push_back(uint8_t(v));
      if (bits > 8) out.push_back(uint8_t(v >> 8));
    }
  return out;
}

tagSQorIcRawRegion Region(int bits) {
  tagSQorIcRawRegion r{};
  r.dwSize = 24;
  r.bBitsPerPixel = uint8_t(bits);
  r.wWidth = kW;
  r.wHeight = kH;
  r.sStride = int16_t(bits > 8 ? 2 * kW : kW);
  r.dwPixelType = PT_GRAY;
  r.bFlags = 1;
  return r;
}

template <class Pack>
std::vector<uint8_t> Packed(int bits) {
  Pack pack;
  pack.Initialize();
  const auto data = Slice(bits);
  const auto region = Region(bits);
  uint8_t* out = nullptr;
  unsigned long size = 0;
  pack.Pack(&region, data.data(), (unsigned long)data.size(), &out, &size);
  std::vector<uint8_t> bytes(out, out + size);
  QorIcRelease(out);
  return bytes;
}

template <class Pack>
void PackwellPack(benchmark::State& state, int bits) {
  Pack pack;
  pack.Initialize();
  const auto data = Slice(bits);
  const auto region = Region(bits);
  for (auto _ : state) {
    uint8_t* out = nullptr;
    unsigned long size = 0;
    if (pack.Pack(&region, data.data(), (unsigned long)data.size(), &out, &size) != 0) state.SkipWithError("pack");
    QorIcRelease(out);
  }
}

template <class Pack, class Expand>
void PackwellExpand(benchmark::State& state, int bits, uint8_t flags) {
  const auto packed = Packed<Pack>(bits);
  Expand expand;
  expand.Initialize();
  for (auto _ : state) {
    tagSQorIcRawRegion region{};
    region.bFlags = flags;
    uint8_t* out = nullptr;
    unsigned long size = 0;
    if (expand.Expand(packed.data(), (unsigned long)packed.size(), &region, &out, &size) != 0)
      state.SkipWithError("expand");
    QorIcRelease(out);
  }
}

// GDCM's JPEG codec, directly; lossy 12-bit samples in its 12-bit build.
class CJpegCodec : public gdcm::JPEGCodec {
 public:
  void UseBitSample(int bits) { SetBitSample(bits); }
};

void SetupGdcm(CJpegCodec& codec, int bits) {
  const unsigned int dims[3] = {kW, kH, 1};
  codec.SetNumberOfDimensions(2);
  codec.SetDimensions(dims);
  codec.SetPhotometricInterpretation(gdcm::PhotometricInterpretation::MONOCHROME2);
  codec.SetPlanarConfiguration(0);
  codec.SetPixelFormat(gdcm::PixelFormat(1, 16, uint16_t(bits), uint16_t(bits - 1), 0));
  if (bits <= 12) codec.UseBitSample(12);
}

std::vector<uint8_t> GdcmCode(int bits, bool lossless) {
  CJpegCodec codec;
  SetupGdcm(codec, bits);
  codec.SetLossless(lossless);
  if (!lossless) codec.SetQuality(88);
  const auto data = Slice(bits);
  gdcm::DataElement in(gdcm::Tag(0x7FE0, 0x0010));
  in.SetByteValue(reinterpret_cast<const char*>(data.data()), uint32_t(data.size()));
  gdcm::DataElement out;
  codec.Code(in, out);
  const gdcm::ByteValue* bv = out.GetSequenceOfFragments()->GetFragment(0).GetByteValue();
  return std::vector<uint8_t>(bv->GetPointer(), bv->GetPointer() + bv->GetLength());
}

void GdcmPack(benchmark::State& state, int bits, bool lossless) {
  for (auto _ : state) benchmark::DoNotOptimize(GdcmCode(bits, lossless));
}

void GdcmExpand(benchmark::State& state, int bits, bool lossless) {
  const auto packed = GdcmCode(bits, lossless);
  for (auto _ : state) {
    CJpegCodec codec;
    SetupGdcm(codec, bits);
    gdcm::SmartPointer<gdcm::SequenceOfFragments> sq = new gdcm::SequenceOfFragments;
    gdcm::Fragment frag;
    frag.SetByteValue(reinterpret_cast<const char*>(packed.data()), uint32_t(packed.size()));
    sq->AddFragment(frag);
    gdcm::DataElement in(gdcm::Tag(0x7FE0, 0x0010));
    in.SetValue(*sq);
    gdcm::DataElement out;
    if (!codec.Decode(in, out)) state.SkipWithError("decode");
    benchmark::DoNotOptimize(out);
  }
}

// libjpeg-turbo, directly.
std::vector<uint8_t> TurboCode(const std::vector<uint8_t>& data) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
  jpeg_mem_dest(&c, &buffer, &length);
  c.image_width = kW;
  c.image_height = kH;
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 88, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(data.data() + size_t(c.next_scanline) * kW);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> bytes(buffer, buffer + length);
  std::free(buffer);
  return bytes;
}

void TurboPack(benchmark::State& state) {
  const auto data = Slice(8);
  for (auto _ : state) benchmark::DoNotOptimize(TurboCode(data));
}

void TurboExpand(benchmark::State& state) {
  const auto packed = TurboCode(Slice(8));
  std::vector<uint8_t> out(size_t(kW) * kH);
  for (auto _ : state) {
    jpeg_decompress_struct d{};
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, packed.data(), packed.size());
    jpeg_read_header(&d, TRUE);
    jpeg_start_decompress(&d);
    while (d.output_scanline < d.output_height) {
      JSAMPROW row = out.data() + size_t(d.output_scanline) * kW;
      jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    benchmark::DoNotOptimize(out.data());
  }
}

// OpenJPEG, directly.
std::vector<uint8_t> OpjCode(float rate) {
  const auto data = Slice(16);
  opj_image_cmptparm_t parm{};
  parm.dx = parm.dy = 1;
  parm.w = kW;
  parm.h = kH;
  parm.prec = 16;
  imagingbase::J2kImagePtr image(opj_image_create(1, &parm, OPJ_CLRSPC_GRAY), &opj_image_destroy);
  image->x1 = kW;
  image->y1 = kH;
  for (size_t i = 0; i < size_t(kW) * kH; ++i) image->comps[0].data[i] = data[2 * i] | data[2 * i + 1] << 8;
  opj_cparameters_t p;
  opj_set_default_encoder_parameters(&p);
  p.tcp_numlayers = 1;
  p.cp_disto_alloc = 1;
  p.tcp_rates[0] = rate;
  p.irreversible = rate > 0;
  imagingbase::J2kCodecPtr codec(opj_create_compress(OPJ_CODEC_J2K), &opj_destroy_codec);
  opj_setup_encoder(codec.get(), &p, image.get());
  imagingbase::CJ2kWriter writer;
  auto stream = imagingbase::OpenJ2kWriteStream(writer);
  opj_start_compress(codec.get(), image.get(), stream.get());
  opj_encode(codec.get(), stream.get());
  opj_end_compress(codec.get(), stream.get());
  stream.reset();
  return writer.bytes;
}

void OpjPack(benchmark::State& state, float rate) {
  for (auto _ : state) benchmark::DoNotOptimize(OpjCode(rate));
}

void OpjExpand(benchmark::State& state, float rate) {
  const auto packed = OpjCode(rate);
  for (auto _ : state) {
    imagingbase::CJ2kReader reader{packed.data(), packed.size(), 0};
    imagingbase::J2kCodecPtr codec(opj_create_decompress(OPJ_CODEC_J2K), &opj_destroy_codec);
    opj_dparameters_t p;
    opj_set_default_decoder_parameters(&p);
    opj_setup_decoder(codec.get(), &p);
    auto stream = imagingbase::OpenJ2kReadStream(reader);
    opj_image_t* raw = nullptr;
    opj_read_header(stream.get(), codec.get(), &raw);
    imagingbase::J2kImagePtr image(raw, &opj_image_destroy);
    if (!opj_decode(codec.get(), stream.get(), image.get())) state.SkipWithError("decode");
    opj_end_decompress(codec.get(), stream.get());
  }
}

void RleExpand(benchmark::State& state) {
  // two byte planes of a 16-bit slice, PackBits-coded as literal runs
  const auto data = Slice(16);
  std::vector<uint8_t> frame(64, 0);
  frame[0] = 2;
  for (int plane = 0; plane < 2; ++plane) {
    const uint32_t offset = uint32_t(frame.size());
    std::memcpy(&frame[4 + 4 * size_t(plane)], &offset, 4);
    for (size_t i = 0; i < size_t(kW) * kH; i += 128) {
      frame.push_back(127);
      for (size_t k = 0; k < 128; ++k) frame.push_back(data[2 * (i + k) + (plane == 0 ? 1 : 0)]);
    }
  }
  SQorIcExpandFrameParams params{"1.2.840.10008.1.2.5", kH, kW, 16, 1};
  for (auto _ : state) {
    uint8_t* out = nullptr;
    uint32_t size = 0;
    if (!QorIcExpandFrame(&params, frame.data(), int32_t(frame.size()), &out, &size)) state.SkipWithError("rle");
    QorIcRelease(out);
  }
}

// Registered in pairs: the library's call beside the codec called directly.
const bool g_registered = [] {
  using benchmark::RegisterBenchmark;
  using benchmark::State;
  auto ms = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond); };
  ms(RegisterBenchmark("Pack/LosslessJpeg16/Packwell", [](State& s) { PackwellPack<CQorIcLosslessJpegPack>(s, 16); }));
  ms(RegisterBenchmark("Pack/LosslessJpeg16/GDCM", [](State& s) { GdcmPack(s, 16, true); }));
  ms(RegisterBenchmark("Expand/LosslessJpeg16/Packwell",
                       [](State& s) { PackwellExpand<CQorIcLosslessJpegPack, CQorIcLosslessJpegExpand>(s, 16, 0); }));
  ms(RegisterBenchmark("Expand/LosslessJpeg16/GDCM", [](State& s) { GdcmExpand(s, 16, true); }));

  ms(RegisterBenchmark("Pack/LossyJpeg8/Packwell", [](State& s) { PackwellPack<CQorIcLossyJpegPack>(s, 8); }));
  ms(RegisterBenchmark("Pack/LossyJpeg8/libjpeg-turbo", [](State& s) { TurboPack(s); }));
  ms(RegisterBenchmark("Expand/LossyJpeg8/Packwell",
                       [](State& s) { PackwellExpand<CQorIcLossyJpegPack, CQorIcLossyJpegExpand>(s, 8, 0); }));
  ms(RegisterBenchmark("Expand/LossyJpeg8/libjpeg-turbo", [](State& s) { TurboExpand(s); }));

  ms(RegisterBenchmark("Pack/LossyJpeg12/Packwell", [](State& s) { PackwellPack<CQorIcLossyJpegPack>(s, 12); }));
  ms(RegisterBenchmark("Pack/LossyJpeg12/GDCM", [](State& s) { GdcmPack(s, 12, false); }));
  ms(RegisterBenchmark("Expand/LossyJpeg12/Packwell",
                       [](State& s) { PackwellExpand<CQorIcLossyJpegPack, CQorIcLossyJpegExpand>(s, 12, 0); }));
  ms(RegisterBenchmark("Expand/LossyJpeg12/GDCM", [](State& s) { GdcmExpand(s, 12, false); }));

  ms(RegisterBenchmark("Pack/J2kLossless16/Packwell", [](State& s) { PackwellPack<CQorIcLosslessJ2KPack>(s, 16); }));
  ms(RegisterBenchmark("Pack/J2kLossless16/OpenJPEG", [](State& s) { OpjPack(s, 0.0f); }));
  ms(RegisterBenchmark("Expand/J2kLossless16/Packwell",
                       [](State& s) { PackwellExpand<CQorIcLosslessJ2KPack, CQorIcLosslessJ2KExpand>(s, 16, 9); }));
  ms(RegisterBenchmark("Expand/J2kLossless16/OpenJPEG", [](State& s) { OpjExpand(s, 0.0f); }));

  ms(RegisterBenchmark("Pack/J2kRatio10/Packwell", [](State& s) { PackwellPack<CQorIcLossyJ2KPack>(s, 16); }));
  ms(RegisterBenchmark("Pack/J2kRatio10/OpenJPEG", [](State& s) { OpjPack(s, 10.0f); }));
  ms(RegisterBenchmark("Expand/J2kRatio10/Packwell",
                       [](State& s) { PackwellExpand<CQorIcLossyJ2KPack, CQorIcLossyJ2KExpand>(s, 16, 9); }));
  ms(RegisterBenchmark("Expand/J2kRatio10/OpenJPEG", [](State& s) { OpjExpand(s, 10.0f); }));

  ms(RegisterBenchmark("Pack/Wavelet16/Packwell", [](State& s) { PackwellPack<CQorIcWaveletPack>(s, 16); }));
  ms(RegisterBenchmark("Pack/Wavelet16/OpenJPEG", [](State& s) { OpjPack(s, 20.0f); }));
  ms(RegisterBenchmark("Expand/Wavelet16/Packwell",
                       [](State& s) { PackwellExpand<CQorIcWaveletPack, CQorIcWaveletExpand>(s, 16, 0); }));
  ms(RegisterBenchmark("Expand/Wavelet16/OpenJPEG", [](State& s) { OpjExpand(s, 20.0f); }));

  RegisterBenchmark("Expand/Rle16/Packwell", [](State& s) { RleExpand(s); })->Unit(benchmark::kMicrosecond);
  return true;
}();

}  // namespace
