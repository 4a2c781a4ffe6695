// OpenJPEG streams over memory, and its messages routed to the codec
// message router.
#pragma once

#include <openjpeg.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace imagingbase {

using J2kStreamPtr = std::unique_ptr<opj_stream_t, void (*)(opj_stream_t*)>;
using J2kCodecPtr = std::unique_ptr<opj_codec_t, void (*)(opj_codec_t*)>;
using J2kImagePtr = std::unique_ptr<opj_image_t, void (*)(opj_image_t*)>;

// Bytes read by a stream; they must outlive it.
struct CJ2kReader {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
};

// Bytes written by a stream, grown as it writes.
struct CJ2kWriter {
  std::vector<uint8_t> bytes;
  size_t pos = 0;
};

J2kStreamPtr OpenJ2kReadStream(CJ2kReader& reader);
J2kStreamPtr OpenJ2kWriteStream(CJ2kWriter& writer);

// Info off; warnings and errors go to the router as warnings, "openjpeg: ...".
void RouteJ2kMessages(opj_codec_t* codec);

// True when the data starts as a raw code stream (SOC) or a JP2 file.
bool IsJ2kCodeStream(const uint8_t* data, size_t size);
bool IsJp2File(const uint8_t* data, size_t size);

// The image and tile grid of a code stream's SIZ segment, read before
// OpenJPEG sees the header: it allocates for every tile the grid names.
struct SJ2kSize {
  uint32_t width = 0, height = 0;  // of the image area
  uint64_t tiles = 0;
  size_t codeStreamBytes = 0;  // from SOC to the end of the data
};
// False when the data holds no raw code stream or JP2 code stream box
// starting with SOC and SIZ, or the SIZ segment is cut or names an empty
// image or tile.
bool ReadJ2kSize(const uint8_t* data, size_t size, SJ2kSize& out);

}  // namespace imagingbase
