#include "LdFilePool.h"

#include "kernel/Thread.h"

#include <unistd.h>

#include <algorithm>

// The pool's queue and counters; jobs keep it, so that a request outliving
// the pool can still drop or take its job.
struct CLdFilePool::State {
  std::mutex lock;
  // Each wait has its own condition, so that a change wakes only those it
  // concerns: pool threads wait for work, the committer for its job, and
  // reservations for memory.
  std::condition_variable workReady;  // a job queued, a place ahead freed, stop
  std::condition_variable jobDone;    // a running job finished
  std::condition_variable memory;     // memory released, a job wanted or dropped, stop
  std::deque<std::shared_ptr<Job>> waiting;
  // Jobs a thread took that nobody has taken or dropped since.
  int nAhead = 0;
  int nMaxAhead = 2;
  bool bStop = false;
  size_t nMemoryLimit = 0;
  size_t nReserved = 0;
  size_t nPeakReserved = 0;
  std::chrono::milliseconds takeLimit{60000};
};

namespace {

// The job whose work runs on this thread, and its pool.
thread_local CLdFilePool::Job* t_pJob = nullptr;
thread_local std::shared_ptr<CLdFilePool::State> t_pJobState;

// Marks the job as the one running on this thread while it lives.
struct CurrentJob {
  CurrentJob(CLdFilePool::Job* pJob, std::shared_ptr<CLdFilePool::State> pState) {
    t_pJob = pJob;
    t_pJobState = std::move(pState);
  }
  ~CurrentJob() {
    t_pJob = nullptr;
    t_pJobState.reset();
  }
};

size_t QuarterOfPhysicalMemory() {
  const long nPages = ::sysconf(_SC_PHYS_PAGES), nPageSize = ::sysconf(_SC_PAGESIZE);
  if (nPages <= 0 || nPageSize <= 0) return size_t(1) << 30;
  return size_t(nPages) / 4 * size_t(nPageSize);
}

}  // namespace

CLdFilePool::CLdFilePool(int nThreads) : m_pState(std::make_shared<State>()) {
  if (nThreads <= 0) nThreads = int(std::max(1u, std::thread::hardware_concurrency()));
  m_pState->nMaxAhead = 2 * nThreads;
  m_pState->nMemoryLimit = QuarterOfPhysicalMemory();
  for (int i = 0; i < nThreads; ++i) m_threads.emplace_back([this] { Run(); });
}

CLdFilePool::~CLdFilePool() {
  {
    std::lock_guard guard(m_pState->lock);
    m_pState->bStop = true;
    m_pState->waiting.clear();
  }
  m_pState->workReady.notify_all();
  m_pState->memory.notify_all();
  for (std::thread& thread : m_threads) thread.join();
}

void CLdFilePool::SetMemoryLimit(size_t nBytes) {
  std::lock_guard guard(m_pState->lock);
  m_pState->nMemoryLimit = nBytes;
}

void CLdFilePool::SetTakeLimit(std::chrono::milliseconds limit) {
  std::lock_guard guard(m_pState->lock);
  m_pState->takeLimit = limit;
}

size_t CLdFilePool::GetReservedBytes() const {
  std::lock_guard guard(m_pState->lock);
  return m_pState->nReserved;
}

size_t CLdFilePool::GetPeakReservedBytes() const {
  std::lock_guard guard(m_pState->lock);
  return m_pState->nPeakReserved;
}

CLdFilePool::Reservation& CLdFilePool::Reservation::operator=(Reservation&& other) noexcept {
  if (this != &other) {
    Release();
    m_pState = std::move(other.m_pState);
    m_nBytes = other.m_nBytes;
    other.m_nBytes = 0;
  }
  return *this;
}

void CLdFilePool::Reservation::Release() {
  if (!m_pState) return;
  {
    std::lock_guard guard(m_pState->lock);
    m_pState->nReserved -= m_nBytes;
  }
  m_pState->memory.notify_all();
  m_pState.reset();
  m_nBytes = 0;
}

CLdFilePool::Reservation CLdFilePool::Reserve(size_t nBytes) {
  Reservation reservation;
  if (!t_pJobState) return reservation;
  State& state = *t_pJobState;
  Job* pJob = t_pJob;
  std::unique_lock guard(state.lock);
  state.memory.wait(guard, [&] {
    return pJob->m_bWanted || pJob->m_bCancelled || state.bStop || state.nReserved + nBytes <= state.nMemoryLimit;
  });
  state.nReserved += nBytes;
  state.nPeakReserved = std::max(state.nPeakReserved, state.nReserved);
  reservation.m_pState = t_pJobState;
  reservation.m_nBytes = nBytes;
  return reservation;
}

std::shared_ptr<CLdFilePool::Job> CLdFilePool::Submit(Work work) {
  auto pJob = std::make_shared<Job>();
  pJob->m_work = std::move(work);
  pJob->m_pState = m_pState;
  {
    std::lock_guard guard(m_pState->lock);
    if (!m_pState->bStop) m_pState->waiting.push_back(pJob);
  }
  m_pState->workReady.notify_one();
  return pJob;
}

void CLdFilePool::Run() {
  ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
  State& state = *m_pState;
  std::unique_lock guard(state.lock);
  for (;;) {
    state.workReady.wait(guard,
                         [&] { return state.bStop || (!state.waiting.empty() && state.nAhead < state.nMaxAhead); });
    if (state.bStop) return;
    std::shared_ptr<Job> pJob = std::move(state.waiting.front());
    state.waiting.pop_front();
    // Taken or dropped meanwhile.
    if (pJob->m_state != Job::QUEUED) continue;
    pJob->m_state = Job::RUNNING;
    ++state.nAhead;
    guard.unlock();
    std::unique_ptr<CLdPreparedFile> pResult;
    {
      CurrentJob current(pJob.get(), m_pState);
      pResult = pJob->m_work();
    }
    guard.lock();
    if (pJob->m_bCancelled) {
      pJob->m_state = Job::DROPPED;
      --state.nAhead;
      // Released without the lock: it frees engine objects.
      guard.unlock();
      state.workReady.notify_one();
      pResult.reset();
      guard.lock();
    } else {
      pJob->m_pResult = std::move(pResult);
      pJob->m_state = Job::DONE;
      state.jobDone.notify_all();
    }
  }
}

std::unique_ptr<CLdPreparedFile> CLdFilePool::Take(const std::shared_ptr<Job>& pJob, bool* pbGaveUp) {
  if (pbGaveUp) *pbGaveUp = false;
  if (!pJob) return nullptr;
  State& state = *pJob->m_pState;
  std::unique_lock guard(state.lock);
  if (pJob->m_state == Job::QUEUED) {
    // No thread has it (all busy or ahead far enough): the work runs here.
    pJob->m_state = Job::DROPPED;
    pJob->m_bWanted = true;
    guard.unlock();
    CurrentJob current(pJob.get(), pJob->m_pState);
    return pJob->m_work();
  }
  // A thread's reservation for this job no longer waits.
  pJob->m_bWanted = true;
  state.memory.notify_all();
  if (!state.jobDone.wait_for(guard, state.takeLimit, [&] { return pJob->m_state != Job::RUNNING; })) {
    // It cannot finish in time: given up; its thread releases what it makes.
    pJob->m_bCancelled = true;
    if (pbGaveUp) *pbGaveUp = true;
    return nullptr;
  }
  if (pJob->m_state != Job::DONE) return nullptr;
  pJob->m_state = Job::DROPPED;
  --state.nAhead;
  std::unique_ptr<CLdPreparedFile> pResult = std::move(pJob->m_pResult);
  guard.unlock();
  state.workReady.notify_one();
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
  state.workReady.notify_one();
  state.memory.notify_all();
}
