// CLdFilePool: the threads that read and decode queued DICOM files ahead of
// the loader thread. A queued file load (CLdDICOMFile) hands its file work
// (open, decode, engine objects, window range) to the pool; the loader
// thread later takes the finished work in queue order and commits it into
// the study. Work that nobody will commit (a skipped or deleted request) is
// dropped: not started when it waits, released when it is done.
//
// One thread per core, below normal priority; the threads run from the
// first queued file until the pool is destroyed (the loader's Terminate).
// At most two files a thread are prepared ahead of the commits.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The prepared work of one file; what it holds is the file load's own.
class CLdPreparedFile {
 public:
  virtual ~CLdPreparedFile() = default;
};

class CLdFilePool {
 public:
  using Work = std::function<std::unique_ptr<CLdPreparedFile>()>;
  struct State;

  // One file's place in the pool; kept by its request.
  class Job {
   public:
    enum Stage { QUEUED, RUNNING, DONE, DROPPED };

   private:
    friend class CLdFilePool;
    Work m_work;
    Stage m_state = QUEUED;
    bool m_bCancelled = false;
    std::unique_ptr<CLdPreparedFile> m_pResult;
    std::shared_ptr<State> m_pState;
  };

  // nThreads <= 0: one per core.
  explicit CLdFilePool(int nThreads = 0);
  // Drops the waiting work and joins the threads; jobs still held by
  // requests stay usable (Take then does the work on the caller's thread).
  ~CLdFilePool();
  CLdFilePool(const CLdFilePool&) = delete;
  CLdFilePool& operator=(const CLdFilePool&) = delete;

  int GetThreadCount() const { return int(m_threads.size()); }

  // Queues the work behind every other job.
  std::shared_ptr<Job> Submit(Work work);
  // The job's result: waits while a thread works on it, does the work here
  // when no thread has started it. Null after Drop.
  static std::unique_ptr<CLdPreparedFile> Take(const std::shared_ptr<Job>& pJob);
  // Nobody will take the job's result: it is not started, or released.
  static void Drop(const std::shared_ptr<Job>& pJob);

 private:
  void Run();

  std::shared_ptr<State> m_pState;
  std::vector<std::thread> m_threads;
};
