// JPEG codecs of the kit: 8-bit lossy JPEG through libjpeg-turbo (with an
// error manager of our own: the library's default one ends the process),
// lossless and 12-bit lossy JPEG through GDCM's JPEG codecs. Every stream's
// headers are checked before a decoder sees them.
#include "KitImage.h"

#include <CodecMessages.h>
#include <JpegMarkers.h>

#include <gdcmDataElement.h>
#include <gdcmFragment.h>
#include <gdcmJPEGCodec.h>
#include <gdcmSequenceOfFragments.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// The platform's INT32 (through the kit's header) stands; jpeglib's own
// typedef of it is skipped.
#define XMD_H
extern "C" {
#include <jpeglib.h>
}

namespace imagingkit {

namespace {

struct CJpegError {
  jpeg_error_mgr pub;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void ErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<CJpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  longjmp(err->jump, 1);
}

void OutputMessage(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX] = {};
  (*cinfo->err->format_message)(cinfo, text);
  imagingbase::CodecMessage(imagingbase::CODEC_MSG_WARNING, std::string("codec: ") + text);
}

void InstallErrorManager(CJpegError& err, jpeg_common_struct* cinfo) {
  cinfo->err = jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  err.pub.output_message = OutputMessage;
  err.message[0] = '\0';
}

// The stream's frame header, once its headers are sound.
imagingbase::SJpegFrame CheckedHeaders(const uint8_t* data, size_t size) {
  imagingbase::SJpegFrame frame;
  if (!imagingbase::ReadJpegHeaders(data, size, frame) || frame.width < 1 || frame.height < 1 ||
      !imagingbase::JpegSegmentsInside(data, size))
    throw CKitError(ERR_BAD_DATA, "JPEG headers broken");
  if (size_t(frame.width) * size_t(frame.height) * size_t(frame.components) * (frame.precision > 8 ? 2 : 1) >
      kMaxImageBytes)
    throw CKitError(ERR_TOO_LARGE, "JPEG image too large");
  // Huffman coding spends at least one bit on each sample of a lossless frame
  // and on each 8x8 block of a DCT one: a stream shorter than that was cut
  // short, and the decoders would take long making up the rest of a large image
  const bool lossless = frame.marker == 0xC3 || frame.marker == 0xC7;
  const bool dct = frame.marker >= 0xC0 && frame.marker <= 0xC2;
  const size_t leastBits = lossless ? size_t(frame.width) * size_t(frame.height) * size_t(frame.components)
                           : dct    ? size_t((frame.width + 7) / 8) * size_t((frame.height + 7) / 8)
                                    : 0;
  if (size < leastBits / 8) throw CKitError(ERR_BAD_DATA, "JPEG stream shorter than its image");
  return frame;
}

// The JPEG build of GDCM for 12-bit samples, chosen whatever the pixel format says.
class CJpegCodec : public gdcm::JPEGCodec {
 public:
  void UseBitSample(int bits) { SetBitSample(bits); }
};

void SetupGdcmCodec(CJpegCodec& codec, const CKitImage& image, int bitsAllocated, int bitsStored) {
  const unsigned int dims[3] = {unsigned(image.width), unsigned(image.height), 1};
  codec.SetNumberOfDimensions(2);
  codec.SetDimensions(dims);
  codec.SetPhotometricInterpretation(image.components == 3 ? gdcm::PhotometricInterpretation::RGB
                                                           : gdcm::PhotometricInterpretation::MONOCHROME2);
  codec.SetPlanarConfiguration(0);
  codec.SetNeedByteSwap(false);
  // the pixel format goes last: the codec hands the settings made so far to
  // its 8, 12 or 16 bit build when it gets it
  codec.SetPixelFormat(gdcm::PixelFormat(uint16_t(image.components), uint16_t(bitsAllocated), uint16_t(bitsStored),
                                         uint16_t(bitsStored - 1), 0));
}

void GdcmDecode(const uint8_t* data, size_t size, const imagingbase::SJpegFrame& frame, CKitImage& image) {
  image.width = frame.width;
  image.height = frame.height;
  image.components = frame.components;
  image.precision = frame.precision;
  image.bytes = frame.precision > 8 ? 2 : 1;
  CJpegCodec codec;
  // GDCM's decoder asserts (ending the process) on fewer bits stored than
  // allocated in 8-bit samples; a lossless stream of under 8 bits decodes to
  // values below its precision anyway
  SetupGdcmCodec(codec, image, image.bytes * 8, image.bytes == 1 ? 8 : image.precision);
  gdcm::SmartPointer<gdcm::SequenceOfFragments> sq = new gdcm::SequenceOfFragments;
  gdcm::Fragment frag;
  frag.SetByteValue(reinterpret_cast<const char*>(data), gdcm::VL(uint32_t(size)));
  sq->AddFragment(frag);
  gdcm::DataElement in(gdcm::Tag(0x7FE0, 0x0010));
  in.SetValue(*sq);
  image.CheckSize();
  auto out = std::make_shared<gdcm::DataElement>();
  if (!codec.Decode(in, *out)) throw CKitError(ERR_BAD_DATA, "JPEG stream could not be decoded");
  const gdcm::ByteValue* bv = out->GetByteValue();
  if (!bv || bv->GetLength() < image.RowBytes() * size_t(image.height))
    throw CKitError(ERR_BAD_DATA, "JPEG stream decoded short");
  // read where the codec left it; the 12-bit build sets bits above the precision
  image.external = reinterpret_cast<const uint8_t*>(bv->GetPointer());
  image.keep = std::move(out);
  image.maskToPrecision = image.bytes == 2 && image.precision < 16;
}

std::vector<uint8_t> GdcmEncode(const CKitImage& image, bool lossless, int quality) {
  CJpegCodec codec;
  SetupGdcmCodec(codec, image, image.bytes * 8, image.precision);
  // 9 to 12 bits go to the 12-bit build, whose streams carry their precision
  if (!lossless || image.precision <= 12) codec.UseBitSample(image.precision > 8 ? 12 : 8);
  codec.SetLossless(lossless);
  if (!lossless) codec.SetQuality(quality);
  gdcm::DataElement in(gdcm::Tag(0x7FE0, 0x0010));
  in.SetByteValue(reinterpret_cast<const char*>(image.Data()),
                  gdcm::VL(uint32_t(image.RowBytes() * size_t(image.height))));
  gdcm::DataElement out;
  if (!codec.Code(in, out)) throw CKitError(ERR_CODEC, "JPEG encoder failed");
  const gdcm::SequenceOfFragments* sq = out.GetSequenceOfFragments();
  if (!sq || sq->GetNumberOfFragments() < 1) throw CKitError(ERR_CODEC, "JPEG encoder gave no stream");
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < sq->GetNumberOfFragments(); ++i) {
    const gdcm::ByteValue* bv = sq->GetFragment(i).GetByteValue();
    if (bv) bytes.insert(bytes.end(), bv->GetPointer(), bv->GetPointer() + bv->GetLength());
  }
  // a fragment is padded to even length after the EOI marker
  while (bytes.size() > 2 && !(bytes[bytes.size() - 2] == 0xFF && bytes.back() == 0xD9) && bytes.back() == 0)
    bytes.pop_back();
  return bytes;
}

// Quantisation scale 0 (finest) to 255 as a quality of 100 down to 1.
int QualityOfScale(int scale) { return std::clamp(100 - std::clamp(scale, 0, 255) * 99 / 255, 1, 100); }

}  // namespace

void CKitImage::CheckSize() const {
  if (width < 1 || height < 1 || components < 1 || RowBytes() * size_t(height) > kMaxImageBytes)
    throw CKitError(ERR_TOO_LARGE, "image too large");
}

void CKitImage::Allocate() {
  CheckSize();
  samples.assign(RowBytes() * size_t(height), 0);
}

void DecodeLosslessJpeg(const uint8_t* data, size_t size, CKitImage& image) {
  const imagingbase::SJpegFrame frame = CheckedHeaders(data, size);
  if (frame.marker != 0xC3 && frame.marker != 0xC7) throw CKitError(ERR_BAD_DATA, "not a lossless JPEG stream");
  if (frame.components != 1 && frame.components != 3) throw CKitError(ERR_BAD_PARAMETERS, "JPEG components");
  GdcmDecode(data, size, frame, image);
}

void DecodeLossyJpeg(const uint8_t* data, size_t size, bool smoothing, CKitImage& image, const SRowTarget* target) {
  const imagingbase::SJpegFrame frame = CheckedHeaders(data, size);
  if (frame.marker != 0xC0 && frame.marker != 0xC1 && frame.marker != 0xC2)
    throw CKitError(ERR_BAD_DATA, "not a lossy JPEG stream");
  if (frame.components != 1 && frame.components != 3) throw CKitError(ERR_BAD_PARAMETERS, "JPEG components");
  if (frame.precision == 12) {
    if (frame.components != 1) throw CKitError(ERR_BAD_PARAMETERS, "12-bit colour JPEG");
    GdcmDecode(data, size, frame, image);
    return;
  }
  if (frame.precision != 8) throw CKitError(ERR_BAD_PARAMETERS, "JPEG precision");
  image.width = frame.width;
  image.height = frame.height;
  image.components = frame.components;
  image.precision = 8;
  image.bytes = 1;
  const bool direct = target && target->width == image.width && target->height == image.height &&
                      target->components == image.components;
  if (direct) image.CheckSize();
  else image.Allocate();

  jpeg_decompress_struct cinfo{};
  CJpegError err;
  InstallErrorManager(err, reinterpret_cast<jpeg_common_struct*>(&cinfo));
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    throw CKitError(ERR_BAD_DATA, err.message);
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = image.components == 1 ? JCS_GRAYSCALE : direct && target->bgr ? JCS_EXT_BGR : JCS_RGB;
  cinfo.do_block_smoothing = smoothing ? TRUE : FALSE;
  jpeg_start_decompress(&cinfo);
  if (int(cinfo.output_width) != image.width || int(cinfo.output_height) != image.height ||
      int(cinfo.output_components) != image.components) {
    std::snprintf(err.message, sizeof err.message, "JPEG output differs from its frame header");
    longjmp(err.jump, 1);
  }
  const size_t row = image.RowBytes();
  while (cinfo.output_scanline < cinfo.output_height) {
    const size_t y = cinfo.output_scanline;
    JSAMPROW p = direct ? target->base + (target->reverse ? size_t(image.height) - 1 - y : y) * target->stride
                        : image.samples.data() + y * row;
    jpeg_read_scanlines(&cinfo, &p, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  image.written = direct;
}

std::vector<uint8_t> EncodeLosslessJpeg(const CKitImage& image) {
  if (image.precision < 2 || image.precision > 16) throw CKitError(ERR_BAD_PARAMETERS, "JPEG precision");
  return GdcmEncode(image, true, 100);
}

std::vector<uint8_t> EncodeLossyJpeg(const CKitImage& image, int lum, int chrom, int subsampling, bool optimize,
                                     bool ycc) {
  if (image.precision == 12) return GdcmEncode(image, false, QualityOfScale(lum));
  if (image.precision != 8 || image.bytes != 1 || (image.components != 1 && image.components != 3))
    throw CKitError(ERR_BAD_PARAMETERS, "JPEG input");
  jpeg_compress_struct cinfo{};
  CJpegError err;
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
  InstallErrorManager(err, reinterpret_cast<jpeg_common_struct*>(&cinfo));
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    throw CKitError(ERR_CODEC, err.message);
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &buffer, &length);
  cinfo.image_width = JDIMENSION(image.width);
  cinfo.image_height = JDIMENSION(image.height);
  cinfo.input_components = image.components;
  cinfo.in_color_space = image.components == 1 ? JCS_GRAYSCALE : ycc ? JCS_YCbCr : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  // luminance and chrominance tables scaled each by its own factor
  jpeg_set_quality(&cinfo, QualityOfScale(chrom), TRUE);
  UINT16 chromTable[DCTSIZE2];
  std::memcpy(chromTable, cinfo.quant_tbl_ptrs[1]->quantval, sizeof chromTable);
  jpeg_set_quality(&cinfo, QualityOfScale(lum), TRUE);
  std::memcpy(cinfo.quant_tbl_ptrs[1]->quantval, chromTable, sizeof chromTable);
  cinfo.optimize_coding = optimize ? TRUE : FALSE;
  if (image.components == 3) {
    const int h = subsampling == 1 || subsampling == 2 ? 2 : 1;
    const int v = subsampling == 1 ? 2 : 1;
    cinfo.comp_info[0].h_samp_factor = h;
    cinfo.comp_info[0].v_samp_factor = v;
  }
  jpeg_start_compress(&cinfo, TRUE);
  const size_t row = image.RowBytes();
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW p = const_cast<JSAMPROW>(image.Data() + size_t(cinfo.next_scanline) * row);
    jpeg_write_scanlines(&cinfo, &p, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> bytes(buffer, buffer + length);
  std::free(buffer);
  return bytes;
}

}  // namespace imagingkit
