// The state of the stand-in send server: its destinations, read from the
// file that QOR_SEND_SINK_CONFIG names, and its jobs, which a worker thread
// sends by C-STORE one file after another.
//
// Configuration lines (blank lines and lines starting with # are skipped):
//   destination <id> <name> <host> <port> <AE title> [held]
//   fail CreateJob          CreateJob answers 0
//   fail SubmitJob          SubmitJob answers 1
//   fail dispid <n>         the call of that dispatch id fails
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sendsink {

struct Destination {
  long id = 0;
  std::string name;
  std::string host;
  int port = 0;
  std::string aeTitle;
  bool held = false;
};

struct Config {
  std::vector<Destination> destinations;
  bool failCreate = false;
  bool failSubmit = false;
  std::vector<long> failDispids;
};

// Reads a configuration text; lines it does not understand are skipped.
Config ParseConfig(const std::string& text);

enum JobStatus : long { kQueued = 101, kWorking = 102, kDone = 103, kCancelled = 104, kFailed = 105 };

struct Job {
  long id = 0;
  size_t destination = 0;  // position among the destinations whose id is not 0
  long studyId = 0;
  long priority = 0;
  std::string name;
  std::vector<std::pair<long, std::string>> files;  // BagID, path
  long status = kQueued;
  std::string statusText = "Queued";
  long submitTime = -1;
  bool submitted = false;
};

// Sends one file; true when it arrived.
using StoreFunction = bool (*)(const Destination&, const std::string& path);
bool StoreByCStore(const Destination& destination, const std::string& path);

class Server {
 public:
  explicit Server(Config config, StoreFunction store = &StoreByCStore);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  const Config& GetConfig() const { return m_config; }
  long DestinationCount() const { return long(m_config.destinations.size()); }
  long DestinationId(long index) const;
  std::string DestinationName(long id) const;
  long CreateJob(long destination, long studyId, long priority, const std::string& name);
  bool AddFile(long job, long bagId, const std::string& path);
  long SubmitJob(long job);
  long GetJobList(long destination, long most);
  long GetJobListCount(long list) const;
  long GetJobListItem(long list, long position) const;
  std::string JobDescription(long job) const;
  long JobStatus(long job) const;
  std::string JobStatusText(long job) const;
  long JobSubmitTime(long job) const;
  long CancelJob(long job);

  // Waits until no job is queued or working (tests); false on time-out.
  bool WaitIdle(int milliseconds);

 private:
  const Destination* DestinationAt(size_t position) const;
  void Work();
  void Send(long jobId);

  Config m_config;
  StoreFunction m_store;
  mutable std::mutex m_lock;
  std::condition_variable m_changed;
  std::map<long, Job> m_jobs;
  std::map<long, std::vector<long>> m_lists;
  long m_nextJob = 1;
  long m_nextList = 1;
  std::deque<long> m_queue;
  int m_nSending = 0;  // jobs taken from the queue whose sending has not ended
  bool m_stop = false;
  std::thread m_worker;
};

}  // namespace sendsink
