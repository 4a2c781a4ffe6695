// What a page view tells its host. Events are queued and delivered in order
// from the view's message loop, never while a script runs, so a handler may
// call the engine.
#pragma once

#include <string>

class IPageEvents {
 public:
  virtual ~IPageEvents() = default;
  // Every assignment to window.status (repeated and empty texts too).
  virtual void OnStatusTextChange(const std::string& text) = 0;
  // The <title> of a loaded page, then every assignment to document.title.
  virtual void OnTitleChange(const std::string& title) = 0;
  // Once per top-level load, after its frames, scripts and onload.
  virtual void OnDownloadComplete() = 0;
  // A script error, a refused address or file, events dropped.
  virtual void OnScriptError(const std::string& text) = 0;
};
