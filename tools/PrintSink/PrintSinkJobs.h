// The state of the stand-in print server: its printers, read from the file
// that QOR_PRINT_SINK_CONFIG names, its jobs, and the manifest of every call
// it answered, written with the jobs' output under QOR_PRINT_SINK_OUTPUT.
//
// Configuration lines (blank lines and lines starting with # are skipped;
// fields of a printer line are separated by '|', blanks around them are cut,
// and \t, \n and \\ stand for a tab, a line feed and a backslash):
//   printer <id> | <name> | <formats> | <paper width> | <paper height> | <dpi> | <paper colour> [| <words>]
//       words: "banner" (banner jobs offered), "held" (jobs stay queued),
//       "flag" (the printer flag is set); an id of 0 is answered as skipped
//   fail CreateJob          CreateJob and CreateBannerJob answer 0
//   fail SubmitJob          SubmitJob answers 1
//   fail dispid <n>         the call of that dispatch id fails
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace printsink {

struct Printer {
  long id = 0;
  std::string name;
  std::string formats;
  float paperWidth = 0;   // inches
  float paperHeight = 0;  // inches
  long dpi = 0;
  long colour = 0;  // 0x00BBGGRR
  bool banner = false;
  bool held = false;
  bool flag = false;
};

struct Config {
  std::vector<Printer> printers;
  bool failCreate = false;
  bool failSubmit = false;
  std::vector<long> failDispids;
};

// Reads a configuration text; lines it does not understand are skipped.
Config ParseConfig(const std::string& text);

// A 24-bit picture, rows from the top, three bytes (blue, green, red) a pixel.
struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bgr;
};

// Reads an uncompressed 24-bit BMP file whose size matches its header;
// false (with the reason in *error) for anything else.
bool ReadBitmap(const std::string& path, Bitmap* bitmap, std::string* error);

enum JobStatus : long { kQueued = 101, kWorking = 102, kDone = 103, kCancelled = 104, kFailed = 105 };

struct JobFile {
  long bagId = 0;
  std::string path;
  std::string options;
  bool IsBitmap() const { return options.find("IsBitmap ") != std::string::npos; }
};

struct Job {
  long id = 0;
  size_t printer = 0;  // position among the printers whose id is not 0
  long imagesPerPage = 1;
  long priority = 0;
  long copies = 1;
  std::string name;
  std::string user;
  bool banner = false;
  long studyFormalId = 0;
  std::string options;
  std::string statusText = "Queued";
  std::vector<JobFile> files;
  long status = kQueued;
  long submitTime = -1;
  std::string submittedOn;
  bool submitted = false;
};

// What a job's output is made of: the printer (paper size and colour), the
// job (banner, images per page) and its pictures in order.
struct PrintOutput {
  const Printer* printer = nullptr;
  const Job* job = nullptr;
  std::vector<Bitmap> bitmaps;
};
// Writes <folder>/job<N>.pdf and <folder>/job<N>_page<k>.png; the number of
// pages written (0 when nothing could be written).
int WriteOutput(const std::string& folder, const PrintOutput& output);

class Server {
 public:
  // outputFolder empty: no manifest and no output files.
  Server(Config config, std::string outputFolder);

  const Config& GetConfig() const { return m_config; }
  // Whether the call of a dispatch id is to fail (and records that it did).
  bool Fails(long dispid, const char* call);
  long CallCount() const { return m_nCalls; }

  bool RegisterClient(long processId);
  long PrinterCount();
  long PrinterId(long index);
  bool PrinterFlag(long id);
  std::string PrinterName(long id);
  std::string PrinterFormats(long id);
  bool HasBanner(long id);
  float PaperWidth(long id);
  float PaperHeight(long id);
  long Resolution(long id);
  long PaperColour(long id);
  long CreateJob(long printer, long imagesPerPage, long priority, long copies, const std::string& name,
                 const std::string& user, bool banner, long studyFormalId);
  bool SetJobOptions(long job, const std::string& options, const std::string* statusText,
                     const std::string* printerName);
  bool AddFile(long job, long bagId, const std::string& path, const std::string& options);
  bool SetWindowRect(long left, long top, long right, long bottom);
  long SubmitJob(long job);
  long GetJobList(long printer, long most);
  long GetJobListCount(long list);
  long GetJobListItem(long list, long position);
  std::string JobDescription(long job);
  long JobStatus(long job);
  std::string JobStatusText(long job);
  long JobSubmitTime(long job);
  std::string JobSubmittedOn(long job);
  std::string JobSubmittedBy(long job);
  long JobImageCount(long job);
  long JobImagesPerPage(long job);
  long CancelJob(long job);

 private:
  const Printer* PrinterById(long id) const;
  const Printer* PrinterAt(size_t position) const;
  Job* FindJob(long job);
  // Reads the job's files, deleting its bitmaps; the reason of a failure.
  std::string TakeFiles(Job& job, std::vector<Bitmap>* bitmaps);
  void Record(const std::string& line);

  Config m_config;
  std::string m_folder;
  std::ofstream m_manifest;
  long m_nCalls = 0;
  std::map<long, Job> m_jobs;
  std::map<long, std::vector<long>> m_lists;
  long m_nextJob = 1;
  long m_nextList = 1;
};

}  // namespace printsink
