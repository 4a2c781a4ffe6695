// Messages of GDCM's JPEG codecs. libjpeg writes its warnings ("Corrupt
// JPEG data: ...") to the terminal through the error manager's
// output_message; GDCM sets up that manager with the library's
// jpeg_std_error and keeps its output_message. This library provides
// jpeg_std_error of each of GDCM's three JPEG builds: it runs the library's
// own and points output_message at the codec message router, so that no
// capture of the terminal, and no lock around it, is needed while a frame is
// coded.
//
// The definitions take effect because this library comes before GDCM's JPEG
// libraries in the dynamic linker's search order (the libraries that use it
// link it ahead of GDCM); the library's own function is found after ours.
#include "CodecMessages.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" {
#include <gdcmjpeg/8/jpeglib.h>
}

namespace {

using StdError = struct jpeg_error_mgr* (*)(struct jpeg_error_mgr*);

void OutputMessage(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX] = {};
  (*cinfo->err->format_message)(cinfo, text);
  imagingbase::CodecMessage(imagingbase::CODEC_MSG_WARNING, std::string("codec: ") + text);
}

struct jpeg_error_mgr* RoutedStdError(const char* pszName, struct jpeg_error_mgr* err) {
  // GDCM links the JPEG library, so it is found after this layer.
  auto real = reinterpret_cast<StdError>(dlsym(RTLD_NEXT, pszName));
  if (!real) {
    imagingbase::CodecMessage(imagingbase::CODEC_MSG_ERROR, std::string("codec: ") + pszName + " not found");
    std::abort();
  }
  struct jpeg_error_mgr* result = real(err);
  result->output_message = OutputMessage;
  return result;
}

}  // namespace

extern "C" {

#define IMB_ROUTE_JPEG_MESSAGES(bits)                                                            \
  __attribute__((visibility("default"))) struct jpeg_error_mgr* gdcmjpeg##bits##_jpeg_std_error( \
      struct jpeg_error_mgr* err) {                                                              \
    return RoutedStdError("gdcmjpeg" #bits "_jpeg_std_error", err);                              \
  }

IMB_ROUTE_JPEG_MESSAGES(12)
IMB_ROUTE_JPEG_MESSAGES(16)

}  // extern "C"

// The 8-bit build's name is the one jpeglib.h declares (through its
// mangling header), so it is defined outside the macro.
extern "C" __attribute__((visibility("default"))) struct jpeg_error_mgr* jpeg_std_error(struct jpeg_error_mgr* err) {
  return RoutedStdError("gdcmjpeg8_jpeg_std_error", err);
}
