/*
 * Keeps send jobs in memory and stores their files over DICOM on one worker thread. A job is
 * created for a configured destination, given files and then submitted, which closes it to further
 * files and queues it unless the destination is held. The worker takes jobs from the queue in
 * order and passes their files to the store function, ending a job at its first failure. One mutex
 * guards jobs, lists and queue, and one condition variable wakes both the worker and callers
 * waiting for idle. The configuration is read without the lock because nothing changes it after
 * construction.
 */
#include "SendSinkJobs.h"

#include <gdcmAttribute.h>
#include <gdcmDirectory.h>
#include <gdcmPresentationContextGenerator.h>
#include <gdcmReader.h>
#include <gdcmULConnectionManager.h>
#include <gdcmTrace.h>

#include <chrono>
#include <ctime>
#include <sstream>

namespace sendsink {

Config ParseConfig(const std::string& text) {
  Config config;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string kind;
    if (!(words >> kind) || kind[0] == '#') continue;
    if (kind == "destination") {
      Destination d;
      // Fields are split at white space, so a name cannot contain a blank. A missing field or a
      // port that is not a number drops the line.
      if (!(words >> d.id >> d.name >> d.host >> d.port >> d.aeTitle)) continue;
      std::string held;
      d.held = (words >> held) && held == "held";
      config.destinations.push_back(d);
    } else if (kind == "fail") {
      std::string what;
      words >> what;
      long dispid = 0;
      if (what == "CreateJob") config.failCreate = true;
      if (what == "SubmitJob") config.failSubmit = true;
      if (what == "dispid" && (words >> dispid)) config.failDispids.push_back(dispid);
    }
  }
  return config;
}

namespace {

// Seconds the association may take to be accepted or released.
constexpr double kAssociationTimeout = 10.0;

// Success, or one of the warnings with which a storage service still keeps
// the instance (coercion, elements discarded, data set not matching).
bool Stored(const gdcm::DataSet& response) {
  gdcm::Attribute<0x0000, 0x0900> status;
  status.SetFromDataSet(response);
  // Masking keeps the top four bits: 0xB007 gives 0xB000 and counts as stored, 0xA700 gives 0xA000
  // and does not.
  const unsigned value = status.GetValue();
  return value == 0x0000 || (value & 0xF000) == 0xB000;
}

}  // namespace

bool StoreByCStore(const Destination& destination, const std::string& path) {
  // GDCM's network layer throws when it cannot read the file or open the
  // association; either way the file did not arrive.
  try {
    gdcm::Reader reader;
    reader.SetFileName(path.c_str());
    if (!reader.Read()) return false;
    gdcm::PresentationContextGenerator contexts;
    // The contexts offered to the service are derived from this one file, so they match its kind
    // of object and its transfer syntax.
    if (!contexts.GenerateFromFilenames(gdcm::Directory::FilenamesType{path})) return false;
    gdcm::network::ULConnectionManager association;
    if (!association.EstablishConnection("QORSENDSINK", destination.aeTitle, destination.host, 0,
                                         uint16_t(destination.port), kAssociationTimeout,
                                         contexts.GetPresentationContexts()))
      return false;
    bool arrived = false;
    // The last response decides; with no response at all the file counts as not arrived.
    for (const gdcm::DataSet& response : association.SendStore(reader.GetFile())) arrived = Stored(response);
    // The service's answer to the release makes GDCM throw (it reads the
    // closed stream once more); whether the file arrived is known already.
    try {
      association.BreakConnection(kAssociationTimeout);
    } catch (...) {
    }
    // Without the inner catch, a throwing release would reach the outer one and report a stored
    // file as failed.
    return arrived;
  } catch (...) {
    return false;
  }
}

// The thread is the last member declared, so the mutex, queue and maps that Work uses exist before
// it starts.
Server::Server(Config config, StoreFunction store)
    : m_config(std::move(config)), m_store(store), m_worker([this] { Work(); }) {
  gdcm::Trace::WarningOff();
  gdcm::Trace::DebugOff();
  gdcm::Trace::ErrorOff();  // a failed file is named in its job's status
}

Server::~Server() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Set under the lock, so the worker cannot miss it between testing its condition and going to
    // sleep. The join then waits for a file being sent to finish.
    m_stop = true;
  }
  m_changed.notify_all();
  m_worker.join();
}

long Server::DestinationId(long index) const {
  // This index counts entries with id 0 too, unlike the position that CreateJob takes. With ids 1,
  // 0, 3, index 1 answers 0, while position 1 means id 3.
  if (index < 0 || index >= DestinationCount()) return 0;
  return m_config.destinations[size_t(index)].id;
}

std::string Server::DestinationName(long id) const {
  for (const Destination& d : m_config.destinations)
    if (d.id == id && id != 0) return d.name;
  return "";
}

// The viewer counts only the destinations whose id is not 0.
const Destination* Server::DestinationAt(size_t position) const {
  size_t n = 0;
  for (const Destination& d : m_config.destinations) {
    if (d.id == 0) continue;
    if (n++ == position) return &d;
  }
  return nullptr;
}

long Server::CreateJob(long destination, long studyId, long priority, const std::string& name) {
  if (m_config.failCreate || destination < 0 || !DestinationAt(size_t(destination))) return 0;
  std::lock_guard<std::mutex> guard(m_lock);
  Job job;
  // Ids start at 1, which leaves 0 free to mean that no job was created.
  job.id = m_nextJob++;
  job.destination = size_t(destination);
  job.studyId = studyId;
  job.priority = priority;
  job.name = name;
  m_jobs[job.id] = job;
  return job.id;
}

bool Server::AddFile(long job, long bagId, const std::string& path) {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_jobs.find(job);
  if (it == m_jobs.end() || it->second.submitted) return false;
  it->second.files.emplace_back(bagId, path);
  return true;
}

long Server::SubmitJob(long job) {
  // Answered before the job is touched, so it stays unsubmitted and does not appear in lists.
  if (m_config.failSubmit) return 1;
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_jobs.find(job);
  if (it == m_jobs.end() || it->second.submitted) return 1;
  it->second.submitted = true;
  it->second.submitTime = long(std::time(nullptr));
  // The pointer cannot be null: CreateJob accepted the position and the destinations have not
  // changed since.
  if (DestinationAt(it->second.destination)->held) {
    it->second.statusText = "Held";
    return 0;
  }
  m_queue.push_back(job);
  m_changed.notify_all();
  return 0;
}

long Server::GetJobList(long destination, long most) {
  std::lock_guard<std::mutex> guard(m_lock);
  std::vector<long> jobs;
  for (const auto& [id, job] : m_jobs)
    if (job.submitted && long(job.destination) == destination && long(jobs.size()) < most) jobs.push_back(id);
  // A list is a snapshot in ascending job id; jobs submitted later do not join it.
  m_lists[m_nextList] = std::move(jobs);
  return m_nextList++;
}

long Server::GetJobListCount(long list) const {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_lists.find(list);
  return it == m_lists.end() ? 0 : long(it->second.size());
}

long Server::GetJobListItem(long list, long position) const {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_lists.find(list);
  if (it == m_lists.end() || position < 0 || position >= long(it->second.size())) return 0;
  return it->second[size_t(position)];
}

std::string Server::JobDescription(long job) const {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_jobs.find(job);
  return it == m_jobs.end() ? "" : it->second.name;
}

long Server::JobStatus(long job) const {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_jobs.find(job);
  return it == m_jobs.end() ? 0 : it->second.status;
}

std::string Server::JobStatusText(long job) const {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_jobs.find(job);
  return it == m_jobs.end() ? "" : it->second.statusText;
}

long Server::JobSubmitTime(long job) const {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_jobs.find(job);
  return it == m_jobs.end() ? -1 : it->second.submitTime;
}

long Server::CancelJob(long job) {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_jobs.find(job);
  // Relies on the order of the status values: done, cancelled and failed are the three highest, so
  // a held job, still kQueued, can be cancelled.
  if (it == m_jobs.end() || it->second.status >= kDone) return 1;
  // A job being sent stops between files; the worker notes it there.
  it->second.status = kCancelled;
  it->second.statusText = "Cancelled";
  m_changed.notify_all();
  return 0;
}

bool Server::WaitIdle(int milliseconds) {
  std::unique_lock<std::mutex> guard(m_lock);
  return m_changed.wait_for(guard, std::chrono::milliseconds(milliseconds), [this] {
    // Held jobs never enter the queue and so do not keep the server busy.
    if (!m_queue.empty() || m_nSending > 0) return false;
    for (const auto& [id, job] : m_jobs)
      if (job.status == kWorking) return false;
    return true;
  });
}

void Server::Work() {
  std::unique_lock<std::mutex> guard(m_lock);
  for (;;) {
    m_changed.wait(guard, [this] { return m_stop || !m_queue.empty(); });
    if (m_stop) return;
    const long job = m_queue.front();
    m_queue.pop_front();
    // Counted until sent: a job out of the queue that has not started yet
    // is not idle.
    m_nSending++;
    // Send takes the same non-recursive mutex, and callers must be able to query or cancel while a
    // file is on its way.
    guard.unlock();
    Send(job);
    guard.lock();
    m_nSending--;
    m_changed.notify_all();
  }
}

void Server::Send(long jobId) {
  std::vector<std::pair<long, std::string>> files;
  Destination destination;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    Job& job = m_jobs[jobId];
    // A job cancelled while it waited in the queue is dropped here.
    if (job.status != kQueued) return;
    job.status = kWorking;
    job.statusText = "Sending";
    // Copied so that storing needs no lock; AddFile refuses submitted jobs, so the copy is
    // complete.
    files = job.files;
    destination = *DestinationAt(job.destination);
  }
  for (size_t i = 0; i < files.size(); ++i) {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (m_stop || m_jobs[jobId].status == kCancelled) return;
    }
    if (!m_store(destination, files[i].second)) {
      std::lock_guard<std::mutex> guard(m_lock);
      Job& job = m_jobs[jobId];
      if (job.status == kCancelled) return;
      job.status = kFailed;
      job.statusText = "Failed: " + files[i].second;
      return;
    }
  }
  std::lock_guard<std::mutex> guard(m_lock);
  Job& job = m_jobs[jobId];
  // A cancel that came during the last file wins over Done.
  if (job.status == kCancelled) return;
  job.status = kDone;
  job.statusText = "Done";
}

}  // namespace sendsink
