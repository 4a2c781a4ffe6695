#include "LdFilePool.h"

#include "kernel/Thread.h"

#include <algorithm>

// The pool's queue and counters; jobs keep it, so that a request outliving
// the pool can still drop or take its job.
struct CLdFilePool::State {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::shared_ptr<Job>> waiting;
  // Jobs a thread took that nobody has taken or dropped since.
  int nAhead = 0;
  int nMaxAhead = 2;
  bool bStop = false;
};

CLdFilePool::CLdFilePool(int nThreads) : m_pState(std::make_shared<State>()) {
  if (nThreads <= 0) nThreads = int(std::max(1u, std::thread::hardware_concurrency()));
  m_pState->nMaxAhead = 2 * nThreads;
  for (int i = 0; i < nThreads; ++i) m_threads.emplace_back([this] { Run(); });
}

CLdFilePool::~CLdFilePool() {
  {
    std::lock_guard guard(m_pState->lock);
    m_pState->bStop = true;
    m_pState->waiting.clear();
  }
  m_pState->changed.notify_all();
  for (std::thread& thread : m_threads) thread.join();
}

std::shared_ptr<CLdFilePool::Job> CLdFilePool::Submit(Work work) {
  auto pJob = std::make_shared<Job>();
  pJob->m_work = std::move(work);
  pJob->m_pState = m_pState;
  {
    std::lock_guard guard(m_pState->lock);
    if (!m_pState->bStop) m_pState->waiting.push_back(pJob);
  }
  m_pState->changed.notify_all();
  return pJob;
}

void CLdFilePool::Run() {
  ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
  State& state = *m_pState;
  std::unique_lock guard(state.lock);
  for (;;) {
    state.changed.wait(guard,
                       [&] { return state.bStop || (!state.waiting.empty() && state.nAhead < state.nMaxAhead); });
    if (state.bStop) return;
    std::shared_ptr<Job> pJob = std::move(state.waiting.front());
    state.waiting.pop_front();
    // Taken or dropped meanwhile.
    if (pJob->m_state != Job::QUEUED) continue;
    pJob->m_state = Job::RUNNING;
    ++state.nAhead;
    guard.unlock();
    std::unique_ptr<CLdPreparedFile> pResult = pJob->m_work();
    guard.lock();
    if (pJob->m_bCancelled) {
      pJob->m_state = Job::DROPPED;
      --state.nAhead;
      // Released without the lock: it frees engine objects.
      guard.unlock();
      pResult.reset();
      guard.lock();
    } else {
      pJob->m_pResult = std::move(pResult);
      pJob->m_state = Job::DONE;
    }
    state.changed.notify_all();
  }
}

std::unique_ptr<CLdPreparedFile> CLdFilePool::Take(const std::shared_ptr<Job>& pJob) {
  if (!pJob) return nullptr;
  State& state = *pJob->m_pState;
  std::unique_lock guard(state.lock);
  if (pJob->m_state == Job::QUEUED) {
    // No thread has it (all busy or ahead far enough): the work runs here.
    pJob->m_state = Job::DROPPED;
    guard.unlock();
    return pJob->m_work();
  }
  state.changed.wait(guard, [&] { return pJob->m_state != Job::RUNNING; });
  if (pJob->m_state != Job::DONE) return nullptr;
  pJob->m_state = Job::DROPPED;
  --state.nAhead;
  std::unique_ptr<CLdPreparedFile> pResult = std::move(pJob->m_pResult);
  guard.unlock();
  state.changed.notify_all();
  return pResult;
}

void CLdFilePool::Drop(const std::shared_ptr<Job>& pJob) {
  if (!pJob) return;
  State& state = *pJob->m_pState;
  std::unique_ptr<CLdPreparedFile> pResult;
  {
    std::lock_guard guard(state.lock);
    switch (pJob->m_state) {
      case Job::QUEUED: pJob->m_state = Job::DROPPED; break;
      case Job::RUNNING:
        // The thread releases what it made.
        pJob->m_bCancelled = true;
        break;
      case Job::DONE:
        pJob->m_state = Job::DROPPED;
        --state.nAhead;
        pResult = std::move(pJob->m_pResult);
        break;
      case Job::DROPPED: break;
    }
  }
  state.changed.notify_all();
}
