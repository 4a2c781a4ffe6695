// Messages of the layer and of GDCM go to one sink the application sets;
// nothing reaches the terminal. Result codes and their texts live here too.
#include "TmObject.h"

#include <gdcmTrace.h>

#include <cstdio>
#include <algorithm>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>

namespace tagmill {

namespace {

struct CTmSink {
  std::mutex lock;
  TAGMILL_LOG_SINK sink = nullptr;
  void* user = nullptr;
  bool misnoteOn = false;
  std::string application;
};

CTmSink& Sink() {
  static CTmSink sink;
  return sink;
}

void Emit(int level, const std::string& text) {
  CTmSink& s = Sink();
  std::lock_guard guard(s.lock);
  if (s.sink) s.sink(level, text.c_str(), s.user);
}

// Collects GDCM's trace output into lines for the sink.
class CTmTraceBuf : public std::streambuf {
 public:
  explicit CTmTraceBuf(int level) : m_level(level) {}

 protected:
  int overflow(int c) override {
    std::lock_guard guard(m_lock);
    if (c == traits_type::eof()) return 0;
    if (c == '\n') {
      Flush();
    } else if (m_line.size() < 4096) {
      m_line.push_back(char(c));
    }
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    for (std::streamsize i = 0; i < n; ++i) overflow(static_cast<unsigned char>(s[i]));
    return n;
  }
  int sync() override {
    std::lock_guard guard(m_lock);
    Flush();
    return 0;
  }

 private:
  void Flush() {
    if (!m_line.empty()) {
      Emit(m_level, "GDCM: " + m_line);
      m_line.clear();
    }
  }
  int m_level;
  std::mutex m_lock;
  std::string m_line;
};

struct CTmTraceRouting {
  CTmTraceBuf debugBuf{TM_LOG_DEBUG}, warningBuf{TM_LOG_WARNING}, errorBuf{TM_LOG_ERROR};
  std::ostream debug{&debugBuf}, warning{&warningBuf}, error{&errorBuf};
  CTmTraceRouting() {
    gdcm::Trace::SetDebugStream(debug);
    gdcm::Trace::SetWarningStream(warning);
    gdcm::Trace::SetErrorStream(error);
    gdcm::Trace::DebugOff();
  }
};

}  // namespace

void Log(int level, const std::string& text) { Emit(level, text); }

// Installed when the library is loaded, before any GDCM call of ours; kept
// for the life of the process, as GDCM holds on to the streams.
static CTmTraceRouting* const g_traceRouting = new CTmTraceRouting;

}  // namespace tagmill

using namespace tagmill;

extern "C" {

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
