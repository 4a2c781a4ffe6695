/*
 * Answers message boxes and beeps through replaceable outlets held in one process-wide record. A
 * box goes to the active script if there is one, else to the installed presenter, else to stderr
 * with its default answer. A beep follows the same order but does nothing when neither is set. The
 * script object and the record share the script's state, so a call that has already picked up the
 * state can finish after the script object is gone.
 */
#include "kernel/MessageBox.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>

namespace qor::kernel {

// Has its own lock, separate from the seam's, so recording a box or waiting for one does not block
// changes of presenter or script.
struct MessageBoxScript::State {
  mutable std::mutex lock;
  mutable std::condition_variable shownChanged;
  std::deque<int> answers;
  std::vector<MessageBoxRequest> shown;
  std::vector<UINT> beeps;
};

namespace {

// The lock covers only reading and replacing these members. Callers copy what they need and
// release it before they call anything.
struct Seam {
  std::mutex lock;
  MessageBoxPresenter presenter;
  MessageBeepPresenter beepPresenter;
  MessageBoxStartHook startHook;
  std::shared_ptr<MessageBoxScript::State> script;
};

Seam& TheSeam() {
  static Seam* seam = new Seam;  // lives until the process ends; boxes may come late
  return *seam;
}

const char* AnswerName(int answer) {
  switch (answer) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    case IDNO: return "No";
    default: return "?";
  }
}

int ShowOnConsole(const MessageBoxRequest& request) {
  const int answer = MessageBoxDefaultAnswer(request.type);
  std::string buttons;
  for (int button : MessageBoxButtons(request.type)) {
    if (!buttons.empty()) buttons += ' ';
    // The chosen button is bracketed: a Yes/No box whose default is the first button prints
    // "([Yes] No) -> Yes".
    buttons += button == answer ? std::string("[") + AnswerName(button) + "]" : AnswerName(button);
  }
  std::fprintf(stderr, "--- %s ---\n%s\n(%s) -> %s\n", request.caption.c_str(), request.text.c_str(), buttons.c_str(),
               AnswerName(answer));
  std::fflush(stderr);
  return answer;
}

}  // namespace

std::vector<int> MessageBoxButtons(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
  }
}

int MessageBoxDefaultAnswer(UINT type) {
  const std::vector<int> buttons = MessageBoxButtons(type);
  // The default-button bits become a zero-based index: masked bits of 0x100 give 1, which picks No
  // in a Yes/No box. In a box with only OK, index 1 is out of range and the first button is used.
  const size_t index = (type & MB_DEFMASK) >> 8;
  return index < buttons.size() ? buttons[index] : buttons.front();
}

MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter) {
  Seam& seam = TheSeam();
  std::lock_guard<std::mutex> guard(seam.lock);
  // After the swap the parameter holds the previous presenter, which is returned so that the
  // caller can put it back later.
  std::swap(seam.presenter, presenter);
  return presenter;
}

MessageBoxStartHook SetMessageBoxStartHook(MessageBoxStartHook hook) {
  Seam& seam = TheSeam();
  std::lock_guard<std::mutex> guard(seam.lock);
  std::swap(seam.startHook, hook);
  return hook;
}

MessageBeepPresenter SetMessageBeepPresenter(MessageBeepPresenter presenter) {
  Seam& seam = TheSeam();
  std::lock_guard<std::mutex> guard(seam.lock);
  std::swap(seam.beepPresenter, presenter);
  return presenter;
}

MessageBoxScript::MessageBoxScript() : m_state(std::make_shared<State>()) {
  Seam& seam = TheSeam();
  std::lock_guard<std::mutex> guard(seam.lock);
  // The newest script takes over from an earlier one, which then receives no further boxes or
  // beeps.
  seam.script = m_state;
}

MessageBoxScript::~MessageBoxScript() {
  Seam& seam = TheSeam();
  std::lock_guard<std::mutex> guard(seam.lock);
  // Clears the slot only if it still holds this script, so destroying an older script leaves a
  // newer one active. A script that was replaced earlier is not reinstated.
  if (seam.script == m_state) seam.script.reset();
}

void MessageBoxScript::Answer(int answer) {
  std::lock_guard<std::mutex> guard(m_state->lock);
  m_state->answers.push_back(answer);
}

std::vector<MessageBoxRequest> MessageBoxScript::Shown() const {
  std::lock_guard<std::mutex> guard(m_state->lock);
  return m_state->shown;
}

std::vector<UINT> MessageBoxScript::Beeps() const {
  std::lock_guard<std::mutex> guard(m_state->lock);
  return m_state->beeps;
}

bool MessageBoxScript::WaitForShown(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> guard(m_state->lock);
  // The count covers every box since the script began, so the wait returns at once if enough were
  // already shown. It gives false if the timeout passes first.
  return m_state->shownChanged.wait_for(guard, timeout, [&] { return m_state->shown.size() >= count; });
}

}  // namespace qor::kernel

using namespace qor::kernel;

int MessageBox(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
  MessageBoxRequest request;
  request.owner = hWnd;
  request.text = lpText ? lpText : "";
  // Only a null caption becomes "Error"; an empty one stays empty.
  request.caption = lpCaption ? lpCaption : "Error";
  request.type = uType;

  std::shared_ptr<MessageBoxScript::State> script;
  MessageBoxPresenter presenter;
  MessageBoxStartHook startHook;
  {
    // Copies are taken under the lock and used after it is released, so a hook or presenter may
    // itself call the setters or open another box without deadlock.
    Seam& seam = TheSeam();
    std::lock_guard<std::mutex> guard(seam.lock);
    script = seam.script;
    presenter = seam.presenter;
    startHook = seam.startHook;
  }
  // Runs on the calling thread before the box is answered or recorded, whichever outlet handles
  // it.
  if (startHook) startHook();
  if (script) {
    std::lock_guard<std::mutex> guard(script->lock);
    // Queued answers are used up in the order given and returned without a check against the box's
    // buttons. With the queue empty, the default button answers.
    int answer = MessageBoxDefaultAnswer(uType);
    if (!script->answers.empty()) {
      answer = script->answers.front();
      script->answers.pop_front();
    }
    // The request is moved from here, which is fine because this branch returns without using it
    // again.
    script->shown.push_back(std::move(request));
    script->shownChanged.notify_all();
    return answer;
  }
  if (presenter) return presenter(request);
  return ShowOnConsole(request);
}

BOOL MessageBeep(UINT uType) {
  std::shared_ptr<MessageBoxScript::State> script;
  MessageBeepPresenter presenter;
  {
    Seam& seam = TheSeam();
    std::lock_guard<std::mutex> guard(seam.lock);
    script = seam.script;
    presenter = seam.beepPresenter;
  }
  if (script) {
    std::lock_guard<std::mutex> guard(script->lock);
    // With a script active the beep is only recorded, and the presenter is not called.
    script->beeps.push_back(uType);
  } else if (presenter) {
    presenter(uType);
  }
  return TRUE;
}
