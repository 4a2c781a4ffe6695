// Message boxes and beeps, through one seam callable from any thread.
//
// MessageBox hands every box to, in this order:
//   1. the script of a MessageBoxScript, while one exists (tests): the box
//      is recorded and answered from the script's queue, or with its default
//      button when the queue is empty;
//   2. the presenter installed with SetMessageBoxPresenter (the window layer
//      installs real boxes there);
//   3. the console: caption, text and buttons go to standard error and the
//      default button is the answer.
// The default button is the one MB_DEFBUTTON1..3 names among the buttons of
// the box's set (the first when the set has fewer).
#pragma once

#include "base/Messages.h"
#include "base/Types.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

int MessageBox(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);
#define MessageBoxA MessageBox
// Plays the sound of a box type (0xFFFFFFFF: a simple beep); always TRUE.
BOOL MessageBeep(UINT uType);

namespace qor::kernel {

// One box as the caller asked for it. A null caption is shown as "Error".
struct MessageBoxRequest {
  HWND owner = nullptr;
  std::string text;
  std::string caption;
  UINT type = 0;
};

// The answers a box of this type offers (IDOK, IDCANCEL, ...), in order.
// MB_* flags and ID* answers come from base/Messages.h.
std::vector<int> MessageBoxButtons(UINT type);
// The answer of the box's default button.
int MessageBoxDefaultAnswer(UINT type);

// Shows a box and returns the answer; called on the thread that asked.
using MessageBoxPresenter = std::function<int(const MessageBoxRequest&)>;
using MessageBeepPresenter = std::function<void(UINT)>;

// Installs the presenters of real boxes and beeps; an empty function puts the
// console back. Returns the one replaced.
MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter);
MessageBeepPresenter SetMessageBeepPresenter(MessageBeepPresenter presenter);

// Called on the asking thread as every box starts, before it is answered
// (also by a script): the window layer cancels the mouse capture there.
using MessageBoxStartHook = std::function<void()>;
MessageBoxStartHook SetMessageBoxStartHook(MessageBoxStartHook hook);

// While it exists, every box and beep of the process is recorded here and
// answered from its queue (tests). One at a time.
class MessageBoxScript {
 public:
  MessageBoxScript();
  ~MessageBoxScript();
  MessageBoxScript(const MessageBoxScript&) = delete;
  MessageBoxScript& operator=(const MessageBoxScript&) = delete;

  // Queues the answer of the next box that is not answered yet.
  void Answer(int answer);
  // The boxes shown so far, in order.
  std::vector<MessageBoxRequest> Shown() const;
  // The types of the beeps so far, in order.
  std::vector<UINT> Beeps() const;
  // Waits until at least `count` boxes were shown; false when the time ran out.
  bool WaitForShown(size_t count, std::chrono::milliseconds timeout) const;

  struct State;

 private:
  std::shared_ptr<State> m_state;
};

}  // namespace qor::kernel
