// Per-thread message queues: post, send, get, peek, dispatch, timers, hooks.
#include "ui/Internal.h"
#include "ui/Input.h"

#include "kernel/MessageBox.h"
#include "kernel/Thread.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <strings.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qor::ui::detail {

// Moves messages to and within threads that own windows. Posts are appended to the target's queue,
// while a send to another thread goes into its incoming list and the sender waits, serving sends
// to itself meanwhile. PeekInternal is the centre of retrieval: it serves sends, runs tasks, and
// lets Retrieve look for posted messages, quit, paint and timers in that order; GetMessage sleeps
// between tries. The sending loops and PeekInternal clear the wake signal before looking for work,
// so a wake that comes after the look is not lost. Procedures, hooks and tasks run after the locks
// taken here are released.
DWORD NowMs() {
  return DWORD(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

DWORD ThisThreadId() { return GetCurrentThreadId(); }

// Wakes are not counted: several before the next ClearWake leave one flag set, so the woken thread
// has to look through all its work.
void Queue::Wake() {
  ChangeState([this] { m_signal = true; });
}

// Belongs before the search for work. Clearing after it could wipe out the wake of something that
// arrived in between.
void Queue::ClearWake() {
  ChangeState([this] { m_signal = false; });
}

namespace {

// Holds weak pointers, so being listed does not keep the queue of an ended thread alive.
struct QueueRegistry {
  std::mutex lock;
  std::unordered_map<DWORD, std::weak_ptr<Queue>> queues;
};

QueueRegistry& Registry() {
  // Never deleted, so that thread-local destructors running late in process exit still find it.
  static QueueRegistry* r = new QueueRegistry;
  return *r;
}

// Takes the windows of a thread that has ended out of the tree. Their
// procedures are not called: the objects behind them may be gone with the
// thread, and messages that destruction sends to other threads' windows
// could wait for a thread that is waiting for this one to end. Posts to
// them fail from then on, as to any destroyed window.
void RemoveWindowsOfQueue(const std::shared_ptr<Queue>& queue) {
  std::vector<HWND> gone;
  {
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    for (auto& [h, w] : T().windows)
      if (w->queue == queue) gone.push_back(h);
    if (gone.empty()) return;
    // Links are cut for the whole list before an entry is erased, because Find must still reach a
    // parent that is itself in the list.
    for (HWND h : gone) {
      auto it = T().windows.find(h);
      if (it == T().windows.end()) continue;
      Window* w = it->second.get();
      // A window of another thread that was its child keeps nothing of it.
      for (HWND c : w->children)
        if (Window* child = Find(c); child && child->queue != queue) child->parent = nullptr;
      if (w->parent) {
        if (Window* parent = Find(w->parent)) {
          auto& list = parent->children;
          list.erase(std::remove(list.begin(), list.end(), h), list.end());
        }
      } else {
        auto& list = T().topLevels;
        list.erase(std::remove(list.begin(), list.end(), h), list.end());
      }
    }
    for (HWND h : gone) T().windows.erase(h);
    // Focus, capture and activation that were theirs are nobody's now; no
    // message goes out, as other threads may be waiting for this one.
    for (HWND* held : {&T().focus, &T().capture, &T().active})
      if (std::find(gone.begin(), gone.end(), *held) != gone.end()) *held = nullptr;
    RefreshViews();
  }
  // Called after the window table is unlocked, since it takes the registry lock and the queue
  // locks.
  for (HWND h : gone) DropWindowFromQueues(h);
}

// Ends a thread's queue: senders still waiting on it get 0, its windows go.
struct QueueHolder {
  std::shared_ptr<Queue> queue;
  // Runs at thread exit, as the holder is thread_local. A thread that never asked for a queue has
  // none to end.
  ~QueueHolder() {
    if (!queue) return;
    std::deque<std::shared_ptr<SentMessage>> pending;
    {
      std::lock_guard<std::mutex> guard(queue->lock);
      // Cleared under the same lock that guards incoming: a sender either gets into the swapped
      // list and is answered below, or sees alive false and gives up. None is left waiting.
      queue->alive = false;
      pending.swap(queue->incoming);
    }
    for (auto& sm : pending) {
      {
        // done and result belong to the sender's lock, not this queue's, because the sender reads
        // them under its own.
        std::lock_guard<std::mutex> guard(sm->sender->lock);
        sm->done = true;
        sm->result = 0;
      }
      sm->sender->Wake();
    }
    {
      std::lock_guard<std::mutex> guard(Registry().lock);
      Registry().queues.erase(queue->threadId);
    }
    // The main thread's windows stay to the end of the process, which is
    // what its end is.
    if (syscall(SYS_gettid) != getpid()) RemoveWindowsOfQueue(queue);
  }
};

thread_local QueueHolder t_queue;

// Two zeros mean no filter, so 0 to 0 does not select WM_NULL alone.
bool InRange(UINT msg, UINT lo, UINT hi) { return (lo == 0 && hi == 0) || (msg >= lo && msg <= hi); }

// A filter of -1 selects messages without a window; a real window also lets through those of its
// descendants.
bool MatchesWindow(HWND msgHwnd, HWND filter) {
  if (!filter) return true;
  if (filter == reinterpret_cast<HWND>(-1)) return msgHwnd == nullptr;
  return msgHwnd == filter || IsChild(filter, msgHwnd);
}

// Calls the first hook of this kind and leaves the rest to it. Through any the caller can tell "no
// hook" from a hook that returned 0. The list is not touched after the call, so a hook may remove
// itself.
LRESULT CallHooks(Queue& q, int id, int code, WPARAM wParam, LPARAM lParam, bool* any = nullptr) {
  for (const Hook& h : q.hooks) {
    if (h.id != id) continue;
    if (any) *any = true;
    return h.proc(code, wParam, lParam);  // the chain goes on through CallNextHookEx
  }
  return 0;
}

// Copies the procedure under the lock and calls it unlocked, so it may destroy its window or send
// to other threads. A window that is already gone gives 0.
LRESULT CallProcHere(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool sentByThisThread) {
  WNDPROC proc;
  {
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    Window* w = Find(hwnd);
    if (!w) return 0;
    proc = w->proc;
  }
  Queue& q = *CurrentQueue();
  if (!q.hooks.empty()) {
    CWPSTRUCT cwp{lParam, wParam, msg, hwnd};
    // This hook just watches: its result is dropped and the procedure runs regardless.
    CallHooks(q, WH_CALLWNDPROC, HC_ACTION, sentByThisThread, reinterpret_cast<LPARAM>(&cwp));
  }
  return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

// Serves one message sent from another thread, if any is waiting.
bool ServeOneSent(Queue& q) {
  std::shared_ptr<SentMessage> sm;
  {
    std::lock_guard<std::mutex> guard(q.lock);
    if (q.incoming.empty()) return false;
    // Taken out before the call, so a nested serve cannot run it twice, and a sender that wants it
    // back can tell that it has started.
    sm = q.incoming.front();
    q.incoming.pop_front();
  }
  // A count rather than a flag, because the procedure may wait in a send of its own and serve
  // another message from there.
  ++q.servingSends;
  LRESULT result = CallProcHere(sm->hwnd, sm->msg, sm->wParam, sm->lParam, false);
  --q.servingSends;
  {
    // The answer is written under the sender's lock and followed by a wake, which is what the
    // sender's loop waits for.
    std::lock_guard<std::mutex> guard(sm->sender->lock);
    sm->done = true;
    sm->result = result;
  }
  sm->sender->Wake();
  return true;
}

// Also takes messages that arrive while earlier ones are being served.
void ServeAllSent(Queue& q) {
  while (ServeOneSent(q)) {}
}

// Looks for a message; fills msg and returns true when there is one.
bool Retrieve(Queue& q, MSG& msg, HWND filter, UINT lo, UINT hi, UINT flags) {
  const bool remove = (flags & PM_REMOVE) != 0;
  {
    std::lock_guard<std::mutex> guard(q.lock);
    // The oldest match wins; messages outside the filter are passed over and keep their place.
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
      if (!MatchesWindow(it->hwnd, filter) || !InRange(it->message, lo, hi)) continue;
      msg = *it;
      if (remove) q.posted.erase(it);
      return true;
    }
    // Quit is a flag, not a queue entry, so it shows up after the matching posted messages have
    // run out. A filter on a particular window hides it.
    if (q.quit && (filter == nullptr || filter == reinterpret_cast<HWND>(-1)) && InRange(WM_QUIT, lo, hi)) {
      msg = MSG{nullptr, WM_QUIT, WPARAM(q.quitCode), 0, NowMs(), {}};
      if (remove) q.quit = false;
      return true;
    }
  }
  if (InRange(WM_PAINT, lo, hi)) {
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    // WM_PAINT is made up from the window's state, and PM_REMOVE does not change that state; it is
    // reported again until the window no longer needs painting.
    HWND h = FindWindowToPaint(q.threadId);
    if (h && MatchesWindow(h, filter)) {
      msg = MSG{h, WM_PAINT, 0, 0, NowMs(), {}};
      return true;
    }
  }
  if (InRange(WM_TIMER, lo, hi)) {
    std::lock_guard<std::mutex> guard(q.lock);
    const auto now = Clock::now();
    for (Timer& t : q.timers) {
      if (t.due > now || !MatchesWindow(t.hwnd, filter)) continue;
      msg = MSG{t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), NowMs(), {}};
      // Counting from now merges missed ticks: a 100 ms timer fetched 350 ms late gives one
      // message, and the next is due 100 ms later. Without PM_REMOVE it stays due.
      if (remove) t.due = now + std::chrono::milliseconds(t.interval);
      return true;
    }
  }
  return false;
}

// Milliseconds until the next timer of the queue is due (INFINITE: none).
DWORD UntilNextTimer(Queue& q) {
  std::lock_guard<std::mutex> guard(q.lock);
  if (q.timers.empty()) return INFINITE;
  auto next = std::min_element(q.timers.begin(), q.timers.end(), [](const Timer& a, const Timer& b) {
                return a.due < b.due;
              })->due;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
  // The cast rounds down, so one is added: with 4.6 ms left the wait is 5, not 4, and does not end
  // just before the timer. The cap keeps a long wait from being read as INFINITE.
  return ms <= 0 ? 0 : DWORD(std::min<long long>(ms + 1, 0x7FFFFFFF));
}

// Goes round again when a message is swallowed by input handling or by a keyboard hook, and gives
// false once nothing matches.
bool PeekInternal(MSG& msg, HWND filter, UINT lo, UINT hi, UINT flags) {
  Queue& q = *CurrentQueue();
  for (;;) {
    q.ClearWake();
    ServeAllSent(q);
    RunTasks(q);
    if (!Retrieve(q, msg, filter, lo, hi, flags)) return false;
    if (flags & PM_REMOVE) {
      // Done just for messages really taken out, so a peek that leaves the message queued does not
      // process its input twice.
      OnMessageRetrieved(msg);
      if (msg.message == WM_NULL && msg.hwnd == nullptr && msg.lParam == -1) continue;  // input swallowed
      if (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST && !q.hooks.empty()) {
        bool any = false;
        // A nonzero result from the hook discards the key. It has already left the queue, so the
        // search moves on to the next message.
        if (CallHooks(q, WH_KEYBOARD, HC_ACTION, msg.wParam, msg.lParam, &any) && any) continue;
      }
    }
    // Saved before the hook below, which gets a pointer to msg and may change what the caller
    // receives.
    q.lastMessage = msg;
    if (!q.hooks.empty()) CallHooks(q, WH_GETMESSAGE, HC_ACTION, flags & PM_REMOVE, reinterpret_cast<LPARAM>(&msg));
    return true;
  }
}

}  // namespace

// Makes the queue when a thread first needs it. t_queue is the thread's own and needs no lock; the
// lock is for the map, which other threads read.
std::shared_ptr<Queue> CurrentQueue() {
  if (!t_queue.queue) {
    auto q = std::make_shared<Queue>(ThisThreadId());
    std::lock_guard<std::mutex> guard(Registry().lock);
    Registry().queues[q->threadId] = q;
    t_queue.queue = q;
  }
  return t_queue.queue;
}

// Null for a thread that has made no queue yet or whose queue is gone. The thread can still end
// after this returns, so users check alive under the queue's lock.
std::shared_ptr<Queue> QueueOfThread(DWORD tid) {
  std::lock_guard<std::mutex> guard(Registry().lock);
  auto it = Registry().queues.find(tid);
  return it == Registry().queues.end() ? nullptr : it->second.lock();
}

LRESULT CallThreadHook(int id, int code, WPARAM wParam, LPARAM lParam) {
  Queue& q = *CurrentQueue();
  return q.hooks.empty() ? 0 : CallHooks(q, id, code, wParam, lParam);
}

// Returns when the message has been handled. Within one thread it is a plain call that overtakes
// posted messages; across threads it goes through the target's incoming list.
LRESULT Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<Queue> target;
  {
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    Window* w = Find(hwnd);
    if (!w) {
      SetLastError(1400);  // invalid window handle
      return 0;
    }
    // The shared pointer keeps the queue valid even if the window or its thread goes away during
    // the send.
    target = w->queue;
  }
  auto self = CurrentQueue();
  if (target == self) return CallProcHere(hwnd, msg, wParam, lParam, true);
  auto sm = std::make_shared<SentMessage>(SentMessage{hwnd, msg, wParam, lParam, self});
  {
    std::lock_guard<std::mutex> guard(target->lock);
    if (!target->alive) return 0;
    target->incoming.push_back(sm);
  }
  target->Wake();
  for (;;) {
    self->ClearWake();
    {
      std::lock_guard<std::mutex> guard(self->lock);
      // Looked at before more incoming sends are served, so a finished answer is returned without
      // further delay.
      if (sm->done) return sm->result;
    }
    // Prevents a deadlock: if A sends to B and B's handler sends back to A, A answers from here
    // while it still waits for B.
    if (ServeOneSent(*self)) continue;
    qor::kernel::WaitForObjects({self}, false, INFINITE);
  }
}

void DropWindowFromQueues(HWND hwnd) {
  // Timers die with their window; posted messages stay and are dropped at dispatch.
  std::lock_guard<std::mutex> r(Registry().lock);
  // The registry lock is held while the queue locks are taken in turn. Code in this order must not
  // meet code that holds a queue lock and asks for the registry.
  for (auto& [tid, weak] : Registry().queues) {
    if (auto q = weak.lock()) {
      std::lock_guard<std::mutex> guard(q->lock);
      q->timers.erase(
          std::remove_if(q->timers.begin(), q->timers.end(), [&](const Timer& t) { return t.hwnd == hwnd; }),
          q->timers.end());
    }
  }
}

void RunTasks(Queue& q) {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> guard(q.lock);
      if (q.tasks.empty()) return;
      // The task leaves the list before it runs, and runs unlocked. It may therefore add tasks, or
      // start a message loop of its own that calls RunTasks and drains the rest.
      task = std::move(q.tasks.front());
      q.tasks.pop_front();
    }
    task();
  }
}

// True means queued, not done. The function runs when the window's thread next retrieves messages
// or waits in MsgWaitForMultipleObjectsEx; a thread blocked in Send serves sends but no tasks.
bool RunOnWindowThread(HWND hwnd, std::function<void()> fn) {
  std::shared_ptr<Queue> q;
  {
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    Window* w = Find(hwnd);
    if (!w) return false;
    q = w->queue;
  }
  {
    std::lock_guard<std::mutex> guard(q->lock);
    if (!q->alive) return false;
    q->tasks.push_back(std::move(fn));
  }
  q->Wake();
  return true;
}

bool PostToQueue(const std::shared_ptr<Queue>& q, const MSG& msg) {
  {
    std::lock_guard<std::mutex> guard(q->lock);
    // Nobody drains the queue of a thread that has ended; a queue that its
    // thread does not drain stops taking posts at the limit.
    if (!q->alive || q->posted.size() >= kPostedLimit) return false;
    q->posted.push_back(msg);
  }
  // Woken after the lock is released, so the other thread does not run straight into it.
  q->Wake();
  return true;
}

}  // namespace qor::ui::detail

using namespace qor::ui::detail;

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!hwnd) return PostThreadMessage(ThisThreadId(), msg, wParam, lParam);
  // A handle that Foreign recognises is handed over whole and is not looked up in the local window
  // table.
  if (auto* f = qor::ui::Foreign(hwnd)) return f->Post(hwnd, msg, wParam, lParam);
  std::shared_ptr<Queue> q;
  {
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    Window* w = Find(hwnd);
    if (!w) {
      SetLastError(1400);
      return FALSE;
    }
    q = w->queue;
  }
  // The pointer as last known: posting never waits for a display server.
  const POINT pt = qor::display::CurrentBackend().KnownCursorPos();
  if (!PostToQueue(q, MSG{hwnd, msg, wParam, lParam, NowMs(), pt})) {
    SetLastError(1816);  // not enough quota
    return FALSE;
  }
  return TRUE;
}

BOOL PostThreadMessageBox(DWORD tid, LPCSTR text, LPCSTR caption, UINT type) {
  auto q = tid == ThisThreadId() ? CurrentQueue() : QueueOfThread(tid);
  if (!q) {
    SetLastError(1444);  // invalid thread id
    return FALSE;
  }
  // Copied because the task runs after this function has returned, when the caller's buffers may
  // be gone. bCaption keeps a null caption distinct from an empty one.
  std::string strText = text ? text : "";
  const bool bCaption = caption != nullptr;
  std::string strCaption = bCaption ? caption : "";
  {
    std::lock_guard<std::mutex> guard(q->lock);
    if (!q->alive) {
      SetLastError(1444);
      return FALSE;
    }
    // MessageBox blocks the target thread inside RunTasks, so that thread's interrupted retrieval
    // continues once the box has returned.
    q->tasks.push_back([strText = std::move(strText), strCaption = std::move(strCaption), bCaption, type] {
      MessageBox(nullptr, strText.c_str(), bCaption ? strCaption.c_str() : nullptr, type);
    });
  }
  q->Wake();
  return TRUE;
}

BOOL PostThreadMessage(DWORD tid, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The calling thread gets a queue made on the spot, while another thread must already have one
  // or the post fails.
  auto q = tid == ThisThreadId() ? CurrentQueue() : QueueOfThread(tid);
  if (!q) {
    SetLastError(1444);  // invalid thread id
    return FALSE;
  }
  if (!PostToQueue(q, MSG{nullptr, msg, wParam, lParam, NowMs(), {}})) {
    SetLastError(1816);  // not enough quota
    return FALSE;
  }
  return TRUE;
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (auto* f = qor::ui::Foreign(hwnd)) {
    DWORD error = 0;
    LRESULT r = f->Send(hwnd, msg, wParam, lParam, 0, &error);
    if (error) SetLastError(error);
    return r;
  }
  return Send(hwnd, msg, wParam, lParam);
}

// Returns 1 when the message was answered and 0 otherwise; *result is written just in the first
// case. The unnamed flags argument has no effect.
LRESULT SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT, UINT timeout, DWORD_PTR* result) {
  if (auto* f = qor::ui::Foreign(hwnd)) {
    DWORD error = 0;
    // SendMessage passes 0 in this place, so a caller's zero is raised to 1 ms to keep the two
    // apart.
    LRESULT r = f->Send(hwnd, msg, wParam, lParam, timeout ? timeout : 1, &error);
    if (error) {
      SetLastError(error);
      return 0;
    }
    if (result) *result = DWORD_PTR(r);
    return 1;
  }
  std::shared_ptr<Queue> target;
  {
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    Window* w = Find(hwnd);
    if (!w) return 0;
    target = w->queue;
  }
  auto self = CurrentQueue();
  if (target == self) {
    // A send within the thread is a direct call, to which the timeout does not apply.
    LRESULT r = Send(hwnd, msg, wParam, lParam);
    if (result) *result = DWORD_PTR(r);
    return 1;
  }
  auto sm = std::make_shared<SentMessage>(SentMessage{hwnd, msg, wParam, lParam, self});
  {
    std::lock_guard<std::mutex> guard(target->lock);
    if (!target->alive) return 0;
    target->incoming.push_back(sm);
  }
  target->Wake();
  // Fixed once, so time spent serving other sends counts: with a timeout of 200, after 150 ms of
  // serving there are 50 left to wait.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout);
  for (;;) {
    self->ClearWake();
    {
      std::lock_guard<std::mutex> guard(self->lock);
      if (sm->done) {
        if (result) *result = DWORD_PTR(sm->result);
        return 1;
      }
    }
    if (ServeOneSent(*self)) continue;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      // Taken back if not yet started; otherwise the answer is simply dropped.
      std::lock_guard<std::mutex> guard(target->lock);
      // If the target has already taken it, nothing matches here. The shared pointer keeps the
      // SentMessage valid for the late answer.
      target->incoming.erase(std::remove(target->incoming.begin(), target->incoming.end(), sm), target->incoming.end());
      SetLastError(1460);  // timeout
      return 0;
    }
    qor::kernel::WaitForObjects({self}, false, DWORD(left));
  }
}

// Like Send, but gives up while the message is still unstarted and wanted() says no. False means
// the message was not handled, or that the window or its queue was gone. result must not be null,
// as it is written without a test.
bool qor::ui::SendWhileWanted(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, const std::function<bool()>& wanted,
                              DWORD checkMs, LRESULT* result) {
  std::shared_ptr<Queue> target;
  {
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    Window* w = Find(hwnd);
    if (!w) return false;
    target = w->queue;
  }
  auto self = CurrentQueue();
  if (target == self) {
    *result = Send(hwnd, msg, wParam, lParam);
    return true;
  }
  auto sm = std::make_shared<SentMessage>(SentMessage{hwnd, msg, wParam, lParam, self});
  {
    std::lock_guard<std::mutex> guard(target->lock);
    if (!target->alive) return false;
    target->incoming.push_back(sm);
  }
  target->Wake();
  bool started = false;
  for (;;) {
    self->ClearWake();
    {
      std::lock_guard<std::mutex> guard(self->lock);
      if (sm->done) {
        *result = sm->result;
        return true;
      }
    }
    if (ServeOneSent(*self)) continue;
    if (!started && !wanted()) {
      std::lock_guard<std::mutex> guard(target->lock);
      // ServeOneSent removes the message under this lock before calling the procedure, so finding
      // it here proves that it has not started.
      auto it = std::find(target->incoming.begin(), target->incoming.end(), sm);
      if (it != target->incoming.end()) {
        target->incoming.erase(it);
        return false;
      }
      started = true;  // the handler runs: its answer is awaited
    }
    // Until the handler is known to run, the wait is cut into slices of checkMs so that wanted()
    // is asked again.
    qor::kernel::WaitForObjects({self}, false, started ? INFINITE : checkMs);
  }
}

// Counts sends from other threads; a message that a thread sends to itself does not go through
// servingSends.
BOOL InSendMessage() { return CurrentQueue()->servingSends > 0; }

// Sets a flag instead of posting a message, so a second call before retrieval just replaces the
// exit code.
void PostQuitMessage(int code) {
  auto q = CurrentQueue();
  {
    std::lock_guard<std::mutex> guard(q->lock);
    q->quit = true;
    q->quitCode = code;
  }
  q->Wake();
}

BOOL PeekMessage(LPMSG msg, HWND hwnd, UINT lo, UINT hi, UINT flags) {
  MSG m{};
  // Sent messages are served and tasks run even when the answer is FALSE, so a peek can call
  // window procedures.
  if (!PeekInternal(m, hwnd, lo, hi, flags)) return FALSE;
  if (msg) *msg = m;
  return TRUE;
}

BOOL GetMessage(LPMSG msg, HWND hwnd, UINT lo, UINT hi) {
  auto q = CurrentQueue();
  MSG m{};
  while (!PeekInternal(m, hwnd, lo, hi, PM_REMOVE)) {
    FlushDisplay();  // what this thread drew is shown before it sleeps
    // A timeout here just leads to another look, in which Retrieve finds the timer that came due.
    qor::kernel::WaitForObjects({q}, false, UntilNextTimer(*q));
  }
  if (msg) *msg = m;
  // The message is filled in for WM_QUIT too, so the caller can read the exit code from wParam.
  return m.message == WM_QUIT ? FALSE : TRUE;
}

BOOL WaitMessage() {
  auto q = CurrentQueue();
  MSG m;
  if (PeekInternal(m, nullptr, 0, 0, PM_NOREMOVE)) return TRUE;
  FlushDisplay();
  // Waits once and does not look again. A served send can end the wait as well, so the caller has
  // to peek for itself.
  qor::kernel::WaitForObjects({q}, false, UntilNextTimer(*q));
  return TRUE;
}

namespace {

// The character a key makes, or 0.
int CharOfKey(UINT vk, const BYTE* keys) {
  // Bit 0x80 says that a key is down, while bit 1 of Caps Lock says that it is switched on.
  const bool shift = keys[VK_SHIFT] & 0x80, ctrl = keys[VK_CONTROL] & 0x80, caps = keys[VK_CAPITAL] & 1;
  if (vk >= 'A' && vk <= 'Z') {
    // Ctrl+C gives 'C' - 'A' + 1 = 3, the matching control character.
    if (ctrl) return int(vk - 'A' + 1);
    // Shift and Caps Lock cancel out: with both on, the A key gives 'a'.
    return (shift != caps) ? int(vk) : int(vk - 'A' + 'a');
  }
  if (ctrl) return 0;
  // The string is indexed by digit in US layout order: Shift+2 picks index 2, '@'.
  if (vk >= '0' && vk <= '9') return shift ? ")!@#$%^&*("[vk - '0'] : int(vk);
  if (vk >= 0x60 && vk <= 0x69) return int('0' + vk - 0x60);  // number pad
  switch (vk) {
    case VK_SPACE: return ' ';
    case VK_RETURN: return '\r';
    case VK_BACK: return 8;
    case VK_TAB: return '\t';
    case VK_ESCAPE: return 27;
    case 0xBA: return shift ? ':' : ';';
    case 0xBB: return shift ? '+' : '=';
    case 0xBC: return shift ? '<' : ',';
    case 0xBD: return shift ? '_' : '-';
    case 0xBE: return shift ? '>' : '.';
    case 0xBF: return shift ? '?' : '/';
    case 0x6A: return '*';
    case 0x6B: return '+';
    case 0x6D: return '-';
    case 0x6E: return '.';
    case 0x6F: return '/';
  }
  return 0;
}

}  // namespace

BOOL TranslateMessage(const MSG* msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  auto q = CurrentQueue();
  int ch = DeviceCharacter(*msg);  // the keyboard layout's, when a display gave one
  // A negative value means that no layout answered, so the built-in table is used. Zero means that
  // the key has no character, and nothing is posted.
  if (ch < 0) ch = CharOfKey(UINT(msg->wParam), q->keyState);
  if (!ch) return FALSE;
  MSG c = *msg;
  c.message = msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
  c.wParam = WPARAM(ch);
  {
    std::lock_guard<std::mutex> guard(q->lock);
    // Put in front so that the character comes right after its key-down, ahead of whatever was
    // already queued. kPostedLimit is not checked on this path.
    q->posted.push_front(c);
  }
  q->Wake();
  return TRUE;
}

LRESULT DispatchMessage(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    // Retrieve put the timer's procedure in lParam. It is called in place of the window procedure,
    // and so works for timers without a window.
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, UINT_PTR(msg->wParam), NowMs());
    return 0;
  }
  if (!msg->hwnd) return 0;
  WNDPROC proc;
  {
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    Window* w = Find(msg->hwnd);
    // A posted message whose window has since been destroyed ends here, as does one for another
    // thread's window.
    if (!w || w->threadId != ThisThreadId()) return 0;
    proc = w->proc;
  }
  return proc ? proc(msg->hwnd, msg->message, msg->wParam, msg->lParam) : 0;
}

// The last message also includes one that was merely peeked at, since PeekInternal stores both
// kinds.
DWORD GetMessageTime() { return CurrentQueue()->lastMessage.time; }

DWORD GetMessagePos() {
  const POINT& pt = CurrentQueue()->lastMessage.pt;
  // x goes in the low word and y in the high one: (10, 20) gives 0x0014000A. Negative coordinates
  // must be read back as signed words.
  return DWORD(MAKELONG(WORD(pt.x), WORD(pt.y)));
}

DWORD GetQueueStatus(UINT flags) {
  auto q = CurrentQueue();
  DWORD status = 0;
  {
    std::lock_guard<std::mutex> guard(q->lock);
    for (const MSG& m : q->posted) {
      if (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST) status |= QS_KEY;
      else if (m.message == WM_MOUSEMOVE) status |= QS_MOUSEMOVE;
      else if (m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST) status |= QS_MOUSEBUTTON;
      else status |= QS_POSTMESSAGE;
    }
    if (q->quit) status |= QS_POSTMESSAGE;
    if (!q->incoming.empty()) status |= QS_SENDMESSAGE;
    const auto now = Clock::now();
    for (const Timer& t : q->timers)
      if (t.due <= now) status |= QS_TIMER;
  }
  {
    // Taken after the queue's lock is released, so the two are not held together.
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    if (FindWindowToPaint(q->threadId)) status |= QS_PAINT;
  }
  // Both halves carry the same bits, so newly arrived input is not told apart from input that was
  // already waiting.
  return (status & flags) << 16 | (status & flags);
}

BOOL GetInputState() { return (GetQueueStatus(QS_INPUT) & 0xFFFF) != 0; }

// Waits for the handles and the thread's own queue together. The queue is appended last, so index
// count means input, and lower indexes are the caller's handles.
DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD ms, DWORD wakeMask, DWORD flags) {
  auto q = CurrentQueue();
  std::vector<std::shared_ptr<qor::kernel::WaitableObject>> objects;
  for (DWORD i = 0; i < count; ++i) {
    auto o = qor::kernel::LookupWaitable(handles[i]);
    if (!o) {
      SetLastError(6);
      return WAIT_FAILED;
    }
    objects.push_back(o);
  }
  // With this flag, input that is already queued ends the call at once, before anything is waited
  // for.
  if ((flags & MWMO_INPUTAVAILABLE) && (GetQueueStatus(wakeMask) & 0xFFFF)) return WAIT_OBJECT_0 + count;
  objects.push_back(q);
  const auto deadline = ms == INFINITE ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    DWORD wait = ms;
    if (ms != INFINITE) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait = DWORD(std::max<long long>(0, left));
    }
    const DWORD timer = (wakeMask & QS_TIMER) ? UntilNextTimer(*q) : INFINITE;
    // A timer coming due does not signal the queue, so the wait is cut short for it: with 500 ms
    // left and a timer due in 120, it lasts 120.
    const bool timerFirst = timer != INFINITE && (wait == INFINITE || timer < wait);
    FlushDisplay();
    DWORD r = qor::kernel::WaitForObjects(objects, (flags & MWMO_WAITALL) != 0, timerFirst ? timer : wait);
    if (r == WAIT_TIMEOUT && timerFirst) {
      if (GetQueueStatus(QS_TIMER) & 0xFFFF) return WAIT_OBJECT_0 + count;
      // No timer was due after all, so the wait starts again with what is left of the caller's
      // time.
      continue;
    }
    if (r == WAIT_OBJECT_0 + count && !(flags & MWMO_WAITALL)) {
      // Sent messages are served here; other input ends the wait when the mask asks for it.
      ServeAllSent(*q);
      RunTasks(*q);
      if (GetQueueStatus(wakeMask) & 0xFFFF) return r;
      // Cleared between two checks: input that arrives after the first one but before the clear
      // would otherwise lose its wake and lie unnoticed.
      q->ClearWake();
      if (GetQueueStatus(wakeMask) & 0xFFFF) return r;
      continue;
    }
    return r;
  }
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms, DWORD wakeMask) {
  return MsgWaitForMultipleObjectsEx(count, handles, ms, wakeMask, waitAll ? MWMO_WAITALL : 0);
}

// The id is the name's position plus 0xC000, so the first name gets 0xC000. Names are compared
// without regard to case and never removed, which keeps an id valid for the life of the process.
UINT RegisterWindowMessage(LPCSTR name) {
  static std::mutex lock;
  static std::vector<std::string>* names = new std::vector<std::string>;
  if (!name || !*name) return 0;
  std::lock_guard<std::mutex> guard(lock);
  for (size_t i = 0; i < names->size(); ++i)
    if (strcasecmp((*names)[i].c_str(), name) == 0) return UINT(0xC000 + i);
  // The last id handed out is 0xC000 + 0x3FFE = 0xFFFE.
  if (names->size() >= 0x3FFF) return 0;
  names->push_back(name);
  return UINT(0xC000 + names->size() - 1);
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  std::shared_ptr<Queue> q;
  if (hwnd) {
    std::lock_guard<std::recursive_mutex> guard(T().lock);
    Window* w = Find(hwnd);
    // A window's timer can be set just by the thread that owns the window.
    if (!w || w->threadId != ThisThreadId()) return 0;
    q = w->queue;
  } else {
    q = CurrentQueue();
  }
  elapse = std::max<UINT>(elapse, 10);
  {
    std::lock_guard<std::mutex> guard(q->lock);
    if (!hwnd) {
      static std::atomic<UINT_PTR> next{0x7FFF};
      // Without a window the caller's id is ignored and a new one is drawn from a counter shared
      // by all threads, starting at 0x8000. KillTimer needs the returned value.
      id = ++next;
    }
    auto it =
        std::find_if(q->timers.begin(), q->timers.end(), [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    Timer t{hwnd, id, elapse, proc, Clock::now() + std::chrono::milliseconds(elapse)};
    // Setting the same window and id again replaces the timer and restarts its period, so there
    // are no duplicates.
    if (it != q->timers.end()) *it = t;
    else q->timers.push_back(t);
  }
  q->Wake();
  // Zero would read as failure, so a window timer with id 0 reports 1 while keeping its real id.
  return hwnd && id == 0 ? 1 : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  auto q = CurrentQueue();
  std::lock_guard<std::mutex> guard(q->lock);
  auto it =
      std::find_if(q->timers.begin(), q->timers.end(), [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (it == q->timers.end()) return FALSE;
  q->timers.erase(it);
  // A WM_TIMER already taken out is not recalled; none is queued, as timers are generated.
  return TRUE;
}

HHOOK SetWindowsHookEx(int id, HOOKPROC proc, HINSTANCE, DWORD tid) {
  // Hooks are per thread: tid must be 0 or the caller's own. Since the code here touches the hook
  // list from its own thread alone, it takes no lock.
  if (!proc || (tid && tid != ThisThreadId())) {
    SetLastError(87);
    return nullptr;
  }
  static uintptr_t next = 0x2000;
  auto q = CurrentQueue();
  // The counter is shared by threads, so it is raised atomically to keep handles distinct; the
  // first is 0x2004.
  HHOOK h = reinterpret_cast<HHOOK>(__atomic_add_fetch(&next, 4, __ATOMIC_SEQ_CST));
  q->hooks.insert(q->hooks.begin(), Hook{h, id, proc});  // the newest hook is called first
  return h;
}

BOOL UnhookWindowsHookEx(HHOOK hhk) {
  auto q = CurrentQueue();
  auto it = std::find_if(q->hooks.begin(), q->hooks.end(), [&](const Hook& h) { return h.handle == hhk; });
  if (it == q->hooks.end()) return FALSE;
  q->hooks.erase(it);
  return TRUE;
}

LRESULT CallNextHookEx(HHOOK hhk, int code, WPARAM wParam, LPARAM lParam) {
  auto q = CurrentQueue();
  auto it = std::find_if(q->hooks.begin(), q->hooks.end(), [&](const Hook& h) { return h.handle == hhk; });
  // A hook that removes itself before passing the call on is no longer found, and the chain ends
  // with 0.
  if (it == q->hooks.end()) return 0;
  const int id = it->id;
  // Continues behind the calling hook and skips those of other kinds, which share the list.
  for (++it; it != q->hooks.end(); ++it)
    if (it->id == id) return it->proc(code, wParam, lParam);
  return 0;
}

BOOL CallMsgFilter(LPMSG msg, int code) {
  auto q = CurrentQueue();
  bool any = false;
  LRESULT r = CallHooks(*q, WH_MSGFILTER, code, 0, reinterpret_cast<LPARAM>(msg), &any);
  // TRUE takes both a filter hook and a nonzero result from it.
  return any && r ? TRUE : FALSE;
}
