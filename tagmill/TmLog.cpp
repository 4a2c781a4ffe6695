// Messages of the layer and of GDCM go to one sink the application sets;
// nothing reaches the terminal. Result codes and their texts live here too.
#include "TmObject.h"

#include <CodecMessages.h>

#include <cstdio>
#include <algorithm>
#include <mutex>
#include <string>

namespace tagmill {

namespace {

// One mutex guards every field, so a sink and its user pointer are read and replaced together.
// With sink null, messages are dropped.
struct CTmSink {
  std::mutex lock;
  TAGMILL_LOG_SINK sink = nullptr;
  void* user = nullptr;
  bool misnoteOn = false;
  std::string application;
};

// A function-local static is built on first use, so a message logged while other static objects
// are still being initialised already finds the sink constructed.
CTmSink& Sink() {
  static CTmSink sink;
  return sink;
}

// The sink runs with the lock held. Calls from several threads therefore arrive one at a time, and
// the sink must not log or call a function here that takes the lock, since std::mutex is not
// recursive. The text pointer comes from the string passed in, so a sink that keeps the message
// has to copy it.
void Emit(int level, const std::string& text) {
  CTmSink& s = Sink();
  std::lock_guard guard(s.lock);
  if (s.sink) s.sink(level, text.c_str(), s.user);
}

}  // namespace

void Log(int level, const std::string& text) { Emit(level, text); }

// The codecs' messages (GDCM's trace streams, its JPEG warnings, OpenJPEG's
// handlers) reach the sink as the layer's own, routed from when the library
// is loaded.
namespace {
// The bool exists only so that its initialiser runs at load time. The lambda captures nothing,
// which lets it convert to a plain function pointer, and its user argument stays null because Emit
// finds the sink itself.
const bool g_codecMessagesRouted = [] {
  imagingbase::SetDefaultCodecMessageSink([](int level, const char* text, void*) { Emit(level, text); }, nullptr);
  return true;
}();
}  // namespace

}  // namespace tagmill

using namespace tagmill;

extern "C" {

// Passing a null sink turns messages off. Because Emit holds the same lock during its call, the
// old sink is no longer running once this returns, and its user data can then be released.
void tagmill_set_log_sink(TAGMILL_LOG_SINK sink, void* user) {
  GuardVoid([&] {
    CTmSink& s = Sink();
    std::lock_guard guard(s.lock);
    s.sink = sink;
    s.user = user;
  });
}

int misnote_init(const char* application, int) {
  return GuardCode([&]() -> int {
    CTmSink& s = Sink();
    std::lock_guard guard(s.lock);
    s.application = application ? application : "";
    return TM_OK;
  });
}

// Messages start switched off, so misnote_msg drops them until this is called with a non-zero
// value.
int misnote_enable(int on) {
  return GuardCode([&]() -> int {
    CTmSink& s = Sink();
    std::lock_guard guard(s.lock);
    s.misnoteOn = on != 0;
    return TM_OK;
  });
}

void misnote_msg(const char* source, int line, int code, const char* text) {
  GuardVoid([&] {
    {
      // The inner scope releases the lock before Emit takes the same mutex; holding it to the end
      // of the function would deadlock.
      CTmSink& s = Sink();
      std::lock_guard guard(s.lock);
      if (!s.misnoteOn) return;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "(%d): ", line);
    std::string message = std::string(source ? source : "") + buf + (text ? text : "");
    std::snprintf(buf, sizeof buf, " (0x%X)", unsigned(code));
    Emit(TM_LOG_ERROR, message + buf);
  });
}

// The answers are string literals, so the caller never frees them and they stay valid while the
// library is loaded.
const char* tagmill_code_text(int code) {
  return GuardPointer([&]() -> const char* {
    switch (code) {
      case TM_OK: return "Success";
      case TM_OPENED_WITHOUT_META: return "Opened without meta information";
      case TM_ERR_BAD_ARGUMENT: return "Invalid argument";
      case TM_ERR_FILE_OPEN: return "File could not be opened";
      case TM_ERR_FILE_READ: return "File could not be read";
      case TM_ERR_NOT_DICOM: return "Not a DICOM file";
      case TM_ERR_MALFORMED: return "Malformed DICOM data";
      case TM_ERR_TOO_DEEP: return "Sequences nested too deeply";
      case TM_ERR_TOO_LARGE: return "Size beyond the supported limits";
      case TM_ERR_UNSUPPORTED_SYNTAX: return "Unsupported transfer syntax";
      case TM_ERR_UNKNOWN_UID: return "Unknown transfer syntax UID";
      case TM_ERR_ELEMENT_MISSING: return "Element missing";
      case TM_ERR_BAD_VALUE: return "Element value invalid";
      case TM_ERR_NO_PIXEL_DATA: return "No pixel data";
      case TM_ERR_PIXEL_DATA_SHORT: return "Pixel data shorter than the image";
      case TM_ERR_UNSUPPORTED_PIXELS: return "Unsupported pixel layout";
      case TM_ERR_CODEC: return "Compressed image could not be decoded";
      case TM_ERR_BAD_FRAME: return "Frame number out of range";
      case TM_ERR_NO_MEMORY: return "Out of memory";
      case TM_ERR_NOT_IN_DICTIONARY: return "Not in the data dictionary";
      case TM_ERR_CMP_MISMATCH: return "Compression type does not match the data set";
      case TM_MSG_PIXEL_VR_GUESS: return "Cannot determine VR for pixel data";
      default: return "Unknown error code";
    }
  });
}

}  // extern "C"
