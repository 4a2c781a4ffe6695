// The script engine of one document: a duktape heap of its own, capped at
// 64 MB by our allocator, whose every entry (a script, a handler, a timer,
// ExecScript) is ended with a RangeError after 2 s. Scripts see the window
// and document objects below and nothing of the host besides.
#pragma once

#include "PageNode.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

struct duk_hthread;

namespace qor::page {

// What the scripts of a document reach outside their heap.
class IPageScriptHost {
 public:
  virtual ~IPageScriptHost() = default;
  virtual CPageTree& GetTree() = 0;
  virtual std::string GetTitleText() = 0;
  virtual void SetTitleText(const std::string& title) = 0;  // document.title =
  virtual void SetStatusText(const std::string& text) = 0;  // window.status =
  virtual std::string GetAddress() = 0;                      // document.URL
  virtual void RequestNavigate(const std::string& address) = 0;
  virtual void ScrollTo(int x, int y) = 0;
  virtual void TreeChanged() = 0;
  // Only the style attribute of an element changed (laid out again without a rebuild).
  virtual void StyleChanged(const CPageNode* node) = 0;
  // Left, top, width and height of an element after layout; false when it has no box.
  virtual bool GetOffsets(const CPageNode* node, int box[4]) = 0;
  virtual int CountFrames() = 0;
  virtual void SetTimer(int id, int ms, bool repeat) = 0;
  virtual void KillTimer(int id) = 0;
  virtual void ReportScriptError(const std::string& text) = 0;
};

class CPageScript {
 public:
  static constexpr size_t kHeapLimit = 64u << 20;
  static constexpr std::chrono::milliseconds kDefaultTimeLimit{2000};

  explicit CPageScript(IPageScriptHost& host);
  ~CPageScript();
  CPageScript(const CPageScript&) = delete;
  CPageScript& operator=(const CPageScript&) = delete;

  bool IsReady() const { return m_pCtx != nullptr; }
  // Runs source as a global script; *result gets its value as text. False
  // with the error's text in *error.
  bool Run(const std::string& source, const std::string& name, std::string* result, std::string* error);
  // Dispatches an event on a node (bubbling to the document and the window);
  // *prevented tells whether a handler prevented the default action.
  bool Dispatch(const CPageNode* target, const std::string& type, int x, int y, bool* prevented, std::string* error);
  // The window's load event: body "onload" or window.onload, and listeners.
  bool FireLoad(std::string* error);
  bool FireTimer(int id, std::string* error);

  // The heap's cap (tests lower it to starve the engine).
  void SetHeapLimit(size_t bytes) { m_nHeapLimit = std::min(bytes, kHeapLimit); }
  size_t GetHeapBytes() const { return m_nHeapBytes; }
  // The time one entry may run (tests raise it where a loaded machine
  // would end a script before it did its work).
  void SetTimeLimit(std::chrono::milliseconds limit) { m_timeLimit = limit; }

  // Called by duktape's interrupt counter.
  bool TimedOut() const;
  bool OutOfGrace() const;

 private:
  struct Entry;
  static void* Alloc(void* udata, size_t size);
  static void* Realloc(void* udata, void* ptr, size_t size);
  static void Free(void* udata, void* ptr);
  static void Fatal(void* udata, const char* msg);
  void Install();
  bool Protected(const std::function<void(duk_hthread*)>& body, std::string* result, std::string* error);

  IPageScriptHost& m_host;
  duk_hthread* m_pCtx = nullptr;
  size_t m_nHeapBytes = 0;
  size_t m_nHeapLimit = kHeapLimit;
  std::chrono::milliseconds m_timeLimit = kDefaultTimeLimit;
  std::chrono::steady_clock::time_point m_deadline = std::chrono::steady_clock::time_point::max();
  int m_nDepth = 0;  // nested entries (a handler that calls click())
};

}  // namespace qor::page
