// Messages of the codec libraries (GDCM's trace streams, its JPEG builds'
// warnings, OpenJPEG's handlers) go to a sink instead of the terminal. A
// call can route them to its own sink for its duration on its thread
// (CCodecMessageScope); outside such a scope they go to the process-wide
// default sink, or nowhere.
#pragma once

#include <string>

namespace imagingbase {

enum { CODEC_MSG_DEBUG = 0, CODEC_MSG_WARNING = 1, CODEC_MSG_ERROR = 2 };

typedef void (*CODEC_MESSAGE_SINK)(int level, const char* text, void* user);

// The sink for messages outside any scope; null drops them.
void SetDefaultCodecMessageSink(CODEC_MESSAGE_SINK sink, void* user);

// Sends one message line to the thread's scope sink, else the default sink.
void CodecMessage(int level, const std::string& text);

// Routes this thread's codec messages to sink while it lives.
class CCodecMessageScope {
 public:
  CCodecMessageScope(CODEC_MESSAGE_SINK sink, void* user);
  ~CCodecMessageScope();
  CCodecMessageScope(const CCodecMessageScope&) = delete;
  CCodecMessageScope& operator=(const CCodecMessageScope&) = delete;

 private:
  CODEC_MESSAGE_SINK m_prevSink;
  void* m_prevUser;
};

}  // namespace imagingbase
