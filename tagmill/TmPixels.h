// Image description and frame decoding (internal).
#pragma once

#include "TmObject.h"

#include <vector>

namespace tagmill {

enum class Photo { Unknown, Mono1, Mono2, Rgb, YbrFull, YbrFull422, YbrPartial422, YbrComponent, Palette };

// The image as the file encodes it.
struct CTmImage {
  int samplesPerPixel = 1;
  int rows = 0;
  int columns = 0;
  int bitsAllocated = 0;
  int bitsStored = 0;
  int highBit = 0;
  int pixelRepresentation = 0;
  int numberOfFrames = 1;
  int planar = 0;
  Photo photo = Photo::Unknown;
  size_t fileFrameBytes = 0;    // native bytes of one frame
  size_t outputFrameBytes = 0;  // bytes of one decoded block

  bool IsColour() const { return photo != Photo::Mono1 && photo != Photo::Mono2; }
};

// Reads and checks the image attributes against the limits and the pixel data present.
int DescribeImage(const CTmObject& obj, CTmImage& img);
void FillInfo(const CTmObject& obj, const CTmImage& img, DIF_IMAGE_INFO& info);
// Decodes frame (from 1) into out (img.outputFrameBytes).
int DecodeFrame(const CTmObject& obj, const CTmImage& img, int frame, uint8_t* out);
int CompressionHistory(const CTmObject& obj, DIF_CMP_HISTORY& history);

// Frame in a file layout: bytes per sample, byte order, planar form.
struct CTmFrame {
  const uint8_t* data;
  size_t size;
  int bytes;  // per sample
  int bitsStored;
  bool big;
  int planar;
  Photo photo;
};

// A JPEG 2000 code stream (or JP2 file) of one frame.
int DecodeJ2k(const uint8_t* data, size_t size, const CTmImage& img, std::vector<uint8_t>& out, CTmFrame& frame);

// What became of a lossless JPEG frame given to DecodeLosslessJpeg: decoded
// into the block; broken (its data ends before the last sample or holds a
// code its table does not; logged); or not taken (another kind of stream,
// or more in it than one scan's samples), for GDCM's decoder.
enum class ELossless { Decoded, Broken, NotTaken };

// A lossless JPEG grey frame of 8 or 16 bits allocated into out
// (img.outputFrameBytes).
ELossless DecodeLosslessJpeg(const uint8_t* data, size_t size, const CTmImage& img, uint8_t* out);

}  // namespace tagmill
