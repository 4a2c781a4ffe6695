// CLdFilePool: the threads that read and decode queued DICOM files ahead of
// the loader thread. A queued file load (CLdDICOMFile) hands its file work
// (open, decode, engine objects, window range) to the pool; the loader
// thread later takes the finished work in queue order and commits it into
// the study. Work that nobody will commit (a skipped or deleted request) is
// dropped: not started when it waits, released when it is done.
//
// One thread per core, below normal priority; the threads run from the
// first queued file until the pool is destroyed (the loader's Terminate).
// At most two files a thread are prepared ahead of the commits, and the
// memory they hold is bounded: work reserves the bytes of its images
// (Reserve), and a pool thread's reservation waits while the work held
// ahead would pass the pool's memory limit, unless the committer is waiting
// for that very job. The committer waits for a running job at most the
// take limit; a job that overruns it is given up.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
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
    bool m_bWanted = false;  // the committer waits for it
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

  // Bytes of memory that work held ahead of the commits may reserve
  // together (default: a quarter of the physical memory).
  void SetMemoryLimit(size_t nBytes);
  // How long Take waits for a running job (default: a minute).
  void SetTakeLimit(std::chrono::milliseconds limit);

  // Queues the work behind every other job.
  std::shared_ptr<Job> Submit(Work work);
  // The job's result: waits while a thread works on it, does the work here
  // when no thread has started it. Null after Drop, and null with
  // *pbGaveUp set when a running job overran the take limit (its thread
  // releases what it makes).
  static std::unique_ptr<CLdPreparedFile> Take(const std::shared_ptr<Job>& pJob, bool* pbGaveUp = nullptr);
  // Nobody will take the job's result: it is not started, or released.
  static void Drop(const std::shared_ptr<Job>& pJob);

  // Memory reserved by a job's work until the reservation is destroyed
  // (with the prepared file that keeps it, once committed or dropped).
  class Reservation {
   public:
    Reservation() = default;
    Reservation(Reservation&& other) noexcept { *this = std::move(other); }
    Reservation& operator=(Reservation&& other) noexcept;
    ~Reservation() { Release(); }
    void Release();

   private:
    friend class CLdFilePool;
    std::shared_ptr<State> m_pState;
    size_t m_nBytes = 0;
  };
  // Reserves bytes for the work running on this thread. On a pool thread it
  // waits while the pool's reservations would pass its memory limit, unless
  // the committer waits for this job, it was dropped or the pool stops; on
  // the committer's thread (and outside any job) it does not wait.
  static Reservation Reserve(size_t nBytes);
  // Bytes reserved now; the most reserved at once since the pool started.
  size_t GetReservedBytes() const;
  size_t GetPeakReservedBytes() const;

 private:
  void Run();

  std::shared_ptr<State> m_pState;
  std::vector<std::thread> m_threads;
};
