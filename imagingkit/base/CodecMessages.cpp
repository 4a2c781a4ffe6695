// Message routing of the codec libraries. GDCM's trace streams are pointed
// at the router when the library is loaded and stay so for the life of the
// process (GDCM holds on to the streams).
#include "CodecMessages.h"

#include <gdcmTrace.h>

#include <mutex>
#include <ostream>
#include <streambuf>

namespace imagingbase {

namespace {

struct CDefaultSink {
  std::mutex lock;
  CODEC_MESSAGE_SINK sink = nullptr;
  void* user = nullptr;
};

CDefaultSink& Default() {
  static CDefaultSink s;
  return s;
}

thread_local CODEC_MESSAGE_SINK t_sink = nullptr;
thread_local void* t_user = nullptr;

// Collects GDCM's trace output into lines; each thread keeps its own line.
class CTraceBuf : public std::streambuf {
 public:
  explicit CTraceBuf(int level) : m_level(level) {}

 protected:
  int overflow(int c) override {
    if (c == traits_type::eof()) return 0;
    std::string& line = Line();
    if (c == '\n') {
      Flush(line);
    } else if (line.size() < 4096) {
      line.push_back(char(c));
    }
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    for (std::streamsize i = 0; i < n; ++i) overflow(static_cast<unsigned char>(s[i]));
    return n;
  }
  int sync() override {
    Flush(Line());
    return 0;
  }

 private:
  std::string& Line() {
    thread_local std::string lines[3];
    return lines[m_level];
  }
  void Flush(std::string& line) {
    if (!line.empty()) {
      CodecMessage(m_level, "GDCM: " + line);
      line.clear();
    }
  }
  int m_level;
};

struct CTraceRouting {
  CTraceBuf debugBuf{CODEC_MSG_DEBUG}, warningBuf{CODEC_MSG_WARNING}, errorBuf{CODEC_MSG_ERROR};
  std::ostream debug{&debugBuf}, warning{&warningBuf}, error{&errorBuf};
  CTraceRouting() {
    gdcm::Trace::SetDebugStream(debug);
    gdcm::Trace::SetWarningStream(warning);
    gdcm::Trace::SetErrorStream(error);
    gdcm::Trace::DebugOff();
  }
};

}  // namespace

void SetDefaultCodecMessageSink(CODEC_MESSAGE_SINK sink, void* user) {
  CDefaultSink& d = Default();
  std::lock_guard guard(d.lock);
  d.sink = sink;
  d.user = user;
}

void CodecMessage(int level, const std::string& text) {
  if (t_sink) {
    t_sink(level, text.c_str(), t_user);
    return;
  }
  CDefaultSink& d = Default();
  std::lock_guard guard(d.lock);
  if (d.sink) d.sink(level, text.c_str(), d.user);
}

CCodecMessageScope::CCodecMessageScope(CODEC_MESSAGE_SINK sink, void* user) : m_prevSink(t_sink), m_prevUser(t_user) {
  t_sink = sink;
  t_user = user;
}

CCodecMessageScope::~CCodecMessageScope() {
  t_sink = m_prevSink;
  t_user = m_prevUser;
}

static CTraceRouting* const g_traceRouting = new CTraceRouting;

}  // namespace imagingbase
