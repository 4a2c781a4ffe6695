/*
 * Answers a print client's calls from a configured list of printers and keeps the jobs in memory.
 * A job is made by CreateJob, filled by SetJobOptions and AddFile, and closed by SubmitJob, which
 * reads the files, writes the output and sets the final status within that one call. Printers are
 * addressed in two ways: the property calls take an id, while CreateJob and GetJobList take a
 * position that skips printers with id 0. Unknown ids give neutral answers such as 0 or an empty
 * text, not errors. The client calls pass their arguments and answer to Record, which counts them
 * and writes the manifest.
 */
#include "PrintSinkJobs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sstream>

namespace printsink {
namespace {

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A backslash before any character but t or n just yields that character, and a lone one at the
// end is kept. So "a\\tb" in the file gives a, backslash, t, b, because the escaped backslash is
// consumed before the t is seen.
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    out += next == 't' ? '\t' : next == 'n' ? '\n' : next;
  }
  return out;
}

// Cutting at '|' comes first, so a backslash cannot protect a bar inside a field. Trimming comes
// before unescaping, so a tab written as \t at the edge of a field survives.
std::vector<std::string> SplitFields(const std::string& text) {
  std::vector<std::string> fields;
  std::istringstream in(text);
  std::string field;
  while (std::getline(in, field, '|')) fields.push_back(Unescape(Trim(field)));
  // getline reports no empty field after a final bar, so it is added here: "a|" gives "a" and "".
  if (!text.empty() && text.back() == '|') fields.push_back("");
  return fields;
}

// A whole number field; false when the field holds anything else.
bool ReadLong(const std::string& field, long* value) {
  // Base 0 lets the field choose its notation: "0x10" reads as 16, but "010" is octal and reads as
  // 8.
  char* end = nullptr;
  *value = std::strtol(field.c_str(), &end, 0);
  return !field.empty() && *end == '\0';
}

// The first seven fields are required and the eighth is optional. On false the printer may be
// partly filled, so the caller must drop it.
bool ParsePrinter(const std::string& rest, Printer* p) {
  const std::vector<std::string> f = SplitFields(rest);
  if (f.size() < 7 || !ReadLong(f[0], &p->id) || !ReadLong(f[5], &p->dpi) || !ReadLong(f[6], &p->colour))
    return false;
  p->name = f[1];
  p->formats = f[2];
  // Paper sizes are passed on as written (also "nan" or "-1"): the client
  // is the one to judge them.
  p->paperWidth = std::strtof(f[3].c_str(), nullptr);
  p->paperHeight = std::strtof(f[4].c_str(), nullptr);
  std::istringstream words(f.size() > 7 ? f[7] : "");
  for (std::string word; words >> word;) {
    // Words may come in any order; unknown ones change nothing.
    p->banner |= word == "banner";
    p->held |= word == "held";
    p->flag |= word == "flag";
  }
  return true;
}

// A text as the manifest writes it: quoted, with its controls escaped.
std::string Quote(const std::string& text) {
  // Escaping line feeds keeps each call on one manifest line, whatever text the client passes.
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c == '\t' ? std::string("\\t") : c == '\n' ? std::string("\\n") : std::string(1, c);
  }
  return out + "\"";
}

// The top byte is widened to unsigned before the shift, since a value of 128 or more would
// otherwise reach the sign bit of an int.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

}  // namespace

Config ParseConfig(const std::string& text) {
  Config config;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string kind;
    if (!(words >> kind) || kind[0] == '#') continue;
    if (kind == "printer") {
      Printer p;
      std::string rest;
      // The rest of the line is taken whole, because names and formats may contain blanks that
      // word-wise reading would split.
      std::getline(words, rest);
      if (ParsePrinter(rest, &p)) config.printers.push_back(p);
    } else if (kind == "fail") {
      std::string what;
      words >> what;
      long dispid = 0;
      if (what == "CreateJob") config.failCreate = true;
      if (what == "SubmitJob") config.failSubmit = true;
      // This number is read as decimal, unlike the numbers of a printer line. The line may be
      // repeated to make several dispatch ids fail.
      if (what == "dispid" && (words >> dispid)) config.failDispids.push_back(dispid);
    }
  }
  return config;
}

bool ReadBitmap(const std::string& path, Bitmap* bitmap, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  // The comma expression stores the reason and then returns false. The checks all come before the
  // first write to *bitmap, so a rejected file leaves it unchanged.
  if (!file) return *error = "cannot be read", false;
  const std::vector<uint8_t> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // 54 bytes are the 14-byte file header and the 40-byte info header, so the fixed offsets read
  // below lie inside the data.
  if (data.size() < 54 || data[0] != 'B' || data[1] != 'M') return *error = "not a BMP file", false;
  const uint32_t fileSize = Le32(&data[2]), offset = Le32(&data[10]), headerSize = Le32(&data[14]);
  const int32_t width = int32_t(Le32(&data[18])), height = int32_t(Le32(&data[22]));
  if (headerSize < 40 || Le16(&data[26]) != 1 || Le16(&data[28]) != 24 || Le32(&data[30]) != 0)
    return *error = "not an uncompressed 24-bit BMP", false;
  // INT32_MIN is ruled out before std::abs, which cannot represent its positive value. A negative
  // height is valid and means the rows are stored from the top.
  if (width <= 0 || height == 0 || height == INT32_MIN || width > 65535 || std::abs(height) > 65535)
    return *error = "bad dimensions", false;
  // Stored rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and has a
  // stride of 16.
  const uint64_t rows = uint64_t(std::abs(height)), stride = (uint64_t(width) * 3 + 3) / 4 * 4;
  // The size must match exactly, so trailing bytes are refused as well as missing ones. The sum is
  // done in 64 bits so that it cannot wrap, and it keeps the row copies below within the data.
  if (offset < 14 + headerSize || fileSize != data.size() || uint64_t(offset) + stride * rows != data.size())
    return *error = "size does not match its header", false;
  bitmap->width = width;
  bitmap->height = int(rows);
  bitmap->bgr.resize(size_t(width) * 3 * rows);
  for (uint64_t y = 0; y < rows; ++y) {
    // Positive heights are stored from the bottom row up.
    const uint64_t from = height > 0 ? rows - 1 - y : y;
    // Only the pixel bytes are copied, so the result has no row padding: at width 5, row 2 starts
    // at byte 30 rather than 32.
    std::copy_n(&data[offset + from * stride], size_t(width) * 3, &bitmap->bgr[y * size_t(width) * 3]);
  }
  return true;
}

Server::Server(Config config, std::string outputFolder) : m_config(std::move(config)), m_folder(std::move(outputFolder)) {
  if (m_folder.empty()) return;
  std::error_code ignored;
  std::filesystem::create_directories(m_folder, ignored);
  // Append mode keeps the lines of earlier runs that used the same folder.
  m_manifest.open(m_folder + "/manifest.txt", std::ios::app);
}

void Server::Record(const std::string& line) {
  // The count goes up even when no manifest is written. endl flushes each line, so the calls made
  // so far can be read while the server is still running.
  ++m_nCalls;
  if (m_manifest) m_manifest << line << std::endl;
}

// A line is recorded only on a match, under the call's name, so a caller that stops on true leaves
// just the injected error in the manifest.
bool Server::Fails(long dispid, const char* call) {
  for (long failing : m_config.failDispids) {
    if (failing != dispid) continue;
    Record(std::string(call) + " -> injected automation error");
    return true;
  }
  return false;
}

const Printer* Server::PrinterById(long id) const {
  // Id 0 marks a skipped printer and may occur several times, so it is not found here even when
  // the list holds it.
  for (const Printer& p : m_config.printers)
    if (p.id == id && id != 0) return &p;
  return nullptr;
}

// The client counts only the printers whose id is not 0.
const Printer* Server::PrinterAt(size_t position) const {
  // With ids 5, 0, 7, position 1 is the printer with id 7, although PrinterId(1) answers 0 and
  // PrinterId(2) answers 7.
  size_t n = 0;
  for (const Printer& p : m_config.printers) {
    if (p.id == 0) continue;
    if (n++ == position) return &p;
  }
  return nullptr;
}

// The pointer stays valid while other jobs are added, because map insertion does not move existing
// entries.
Job* Server::FindJob(long job) {
  auto it = m_jobs.find(job);
  return it == m_jobs.end() ? nullptr : &it->second;
}

bool Server::RegisterClient(long processId) {
  Record("RegisterClient(" + std::to_string(processId) + ") -> 1");
  return true;
}

long Server::PrinterCount() {
  // Printers with id 0 are counted too, so a client that walks the indexes up to this count meets
  // them as an answer of 0.
  const long n = long(m_config.printers.size());
  Record("GetPrinterCount() -> " + std::to_string(n));
  return n;
}

long Server::PrinterId(long index) {
  // An index out of range and a skipped printer give the same answer, 0.
  const long id = index >= 0 && index < long(m_config.printers.size()) ? m_config.printers[size_t(index)].id : 0;
  Record("GetPrinterId(" + std::to_string(index) + ") -> " + std::to_string(id));
  return id;
}

bool Server::PrinterFlag(long id) {
  const Printer* p = PrinterById(id);
  const bool flag = p && p->flag;
  Record("GetPrinterFlag(" + std::to_string(id) + ") -> " + std::to_string(flag));
  return flag;
}

std::string Server::PrinterName(long id) {
  const Printer* p = PrinterById(id);
  const std::string name = p ? p->name : "";
  Record("GetPrinterName(" + std::to_string(id) + ") -> " + Quote(name));
  return name;
}

std::string Server::PrinterFormats(long id) {
  const Printer* p = PrinterById(id);
  const std::string formats = p ? p->formats : "";
  Record("GetPrinterFormats(" + std::to_string(id) + ") -> " + Quote(formats));
  return formats;
}

bool Server::HasBanner(long id) {
  const Printer* p = PrinterById(id);
  const bool banner = p && p->banner;
  Record("HasBanner(" + std::to_string(id) + ") -> " + std::to_string(banner));
  return banner;
}

float Server::PaperWidth(long id) {
  const Printer* p = PrinterById(id);
  const float width = p ? p->paperWidth : 0.0f;
  Record("GetPaperWidth(" + std::to_string(id) + ") -> " + std::to_string(width));
  return width;
}

float Server::PaperHeight(long id) {
  const Printer* p = PrinterById(id);
  const float height = p ? p->paperHeight : 0.0f;
  Record("GetPaperHeight(" + std::to_string(id) + ") -> " + std::to_string(height));
  return height;
}

long Server::Resolution(long id) {
  const Printer* p = PrinterById(id);
  const long dpi = p ? p->dpi : 0;
  Record("GetPrinterResolution(" + std::to_string(id) + ") -> " + std::to_string(dpi));
  return dpi;
}

long Server::PaperColour(long id) {
  const Printer* p = PrinterById(id);
  const long colour = p ? p->colour : 0;
  Record("GetPaperColor(" + std::to_string(id) + ") -> " + std::to_string(colour));
  return colour;
}

long Server::CreateJob(long printer, long imagesPerPage, long priority, long copies, const std::string& name,
                       const std::string& user, bool banner, long studyFormalId) {
  // The argument is a position for PrinterAt, not a printer id. A negative one is caught before
  // the cast would turn it into a huge position.
  const Printer* p = printer >= 0 ? PrinterAt(size_t(printer)) : nullptr;
  long id = 0;
  if (!m_config.failCreate && p) {
    Job job;
    // Numbering starts at 1, which leaves 0 free to mean that no job was made. A refused call does
    // not use up a number.
    job.id = id = m_nextJob++;
    job.printer = size_t(printer);
    job.imagesPerPage = imagesPerPage;
    job.priority = priority;
    job.copies = copies;
    job.name = name;
    job.user = user;
    job.banner = banner;
    job.studyFormalId = studyFormalId;
    m_jobs[id] = job;
  }
  std::ostringstream line;
  line << (banner ? "CreateBannerJob(" : "CreateJob(") << printer << ", " << imagesPerPage << ", " << priority << ", "
       << copies << ", " << Quote(name) << ", " << Quote(user);
  if (banner) line << ", " << studyFormalId;
  line << ") printer " << (p ? Quote(p->name) : std::string("none")) << " -> " << id;
  Record(line.str());
  return id;
}

bool Server::SetJobOptions(long job, const std::string& options, const std::string* statusText,
                           const std::string* printerName) {
  Job* j = FindJob(job);
  // Options are frozen once the job is submitted; later calls answer false and change nothing.
  const bool done = j && !j->submitted;
  if (done) {
    j->options = options;
    if (statusText && !statusText->empty()) j->statusText = *statusText;
  }
  // Whether statusText is null decides which of the two calls is recorded. printerName goes only
  // into the manifest and does not move the job to another printer.
  std::string line = (statusText ? "SetJobOptionsEx(" : "SetJobOptions(") + std::to_string(job) + ", " + Quote(options);
  if (statusText) line += ", " + Quote(*statusText) + ", " + Quote(printerName ? *printerName : "");
  Record(line + ") -> " + std::to_string(done));
  return done;
}

bool Server::AddFile(long job, long bagId, const std::string& path, const std::string& options) {
  Job* j = FindJob(job);
  // The path is not opened here, so a missing file shows up only in SubmitJob. Until then the file
  // must stay in place.
  const bool done = j && !j->submitted;
  if (done) j->files.push_back({bagId, path, options});
  Record("AddFile(" + std::to_string(job) + ", " + std::to_string(bagId) + ", " + Quote(path) + ", " + Quote(options) +
         ") -> " + std::to_string(done));
  return done;
}

bool Server::SetWindowRect(long left, long top, long right, long bottom) {
  Record("SetWindowRect(" + std::to_string(left) + ", " + std::to_string(top) + ", " + std::to_string(right) + ", " +
         std::to_string(bottom) + ") -> 1");
  return true;
}

// Every bitmap of the job belongs to this server now: each is read and then
// deleted, whether it is good or not. Other files are only read.
std::string Server::TakeFiles(Job& job, std::vector<Bitmap>* bitmaps) {
  // Only the first failure is kept, but the loop goes on so that the remaining bitmaps are still
  // deleted.
  std::string failure;
  for (const JobFile& file : job.files) {
    if (file.IsBitmap()) {
      Bitmap bitmap;
      std::string error;
      if (ReadBitmap(file.path, &bitmap, &error)) bitmaps->push_back(std::move(bitmap));
      else if (failure.empty()) failure = file.path + ": " + error;
      std::remove(file.path.c_str());
    } else if (!std::ifstream(file.path, std::ios::binary) && failure.empty()) {
      failure = file.path + ": cannot be read";
    }
  }
  return failure;
}

long Server::SubmitJob(long job) {
  Job* j = FindJob(job);
  // 0 means success and 1 refusal. An unknown or already submitted job keeps the 1 and touches no
  // files.
  long answer = 1;
  std::string note;
  if (j && !j->submitted) {
    std::vector<Bitmap> bitmaps;
    // The files are taken before failSubmit is looked at, so the client's bitmaps are gone even
    // when the configuration makes the call fail.
    const std::string failure = TakeFiles(*j, &bitmaps);
    if (!m_config.failSubmit) {
      // The lookup cannot give null: CreateJob stored only positions it had found, and the printer
      // list does not change afterwards.
      const Printer& printer = *PrinterAt(j->printer);
      j->submitted = true;
      j->submitTime = long(std::time(nullptr));
      char on[64] = {};
      const std::time_t now = std::time_t(j->submitTime);
      std::strftime(on, sizeof(on), "%Y-%m-%d %H:%M:%S", std::localtime(&now));
      j->submittedOn = on;
      // A bad file answers 1, yet the job is already marked as submitted. It therefore appears in
      // job lists as kFailed and cannot be submitted again.
      if (!failure.empty()) {
        j->status = kFailed;
        j->statusText = "Failed: " + failure;
        note = " failed: " + failure;
      } else if (printer.held) {
        // The status stays kQueued and no output is written, which leaves the job open for
        // CancelJob.
        j->statusText = "Held";
        answer = 0;
        note = " held";
      } else {
        j->status = kWorking;
        // Without an output folder nothing is drawn, but the job still ends as kDone with 0 pages
        // in its note. The bitmaps are moved, so they are not available after this call.
        const int pages = m_folder.empty() ? 0 : WriteOutput(m_folder, PrintOutput{&printer, j, std::move(bitmaps)});
        j->status = kDone;
        j->statusText = "Printed";
        answer = 0;
        note = " pages " + std::to_string(pages) + " printer " + Quote(printer.name);
      }
      // Files that are not bitmaps are not drawn; their paths are only named in the manifest line.
      for (const JobFile& file : j->files)
        if (!file.IsBitmap()) note += " listed " + Quote(file.path);
    }
  }
  Record("SubmitJob(" + std::to_string(job) + ")" + note + " -> " + std::to_string(answer));
  return answer;
}

long Server::GetJobList(long printer, long most) {
  // The map is ordered by job number, so the limit keeps the oldest jobs: with jobs 1, 3 and 4 and
  // a limit of 2, the list holds 1 and 3. A limit of 0 or less gives an empty list.
  std::vector<long> jobs;
  for (const auto& [id, job] : m_jobs)
    if (job.submitted && long(job.printer) == printer && long(jobs.size()) < most) jobs.push_back(id);
  const long list = m_nextList++;
  Record("GetJobList(" + std::to_string(printer) + ", " + std::to_string(most) + ") -> " + std::to_string(list) +
         " of " + std::to_string(jobs.size()));
  // The list is a snapshot of job numbers under its own handle. Jobs submitted later are not in
  // it, while status calls on its entries show their current state.
  m_lists[list] = std::move(jobs);
  return list;
}

long Server::GetJobListCount(long list) {
  auto it = m_lists.find(list);
  const long n = it == m_lists.end() ? 0 : long(it->second.size());
  Record("GetJobListCount(" + std::to_string(list) + ") -> " + std::to_string(n));
  return n;
}

long Server::GetJobListItem(long list, long position) {
  auto it = m_lists.find(list);
  // 0 stands for an unknown list or a position outside it; it cannot be mistaken for a job, as job
  // numbers start at 1.
  long job = 0;
  if (it != m_lists.end() && position >= 0 && position < long(it->second.size())) job = it->second[size_t(position)];
  Record("GetJobListItem(" + std::to_string(list) + ", " + std::to_string(position) + ") -> " + std::to_string(job));
  return job;
}

std::string Server::JobDescription(long job) {
  const Job* j = FindJob(job);
  const std::string text = j ? j->name : "";
  Record("GetJobDescription(" + std::to_string(job) + ") -> " + Quote(text));
  return text;
}

long Server::JobStatus(long job) {
  const Job* j = FindJob(job);
  // 0 lies outside the JobStatus values, so an unknown job differs from a queued one.
  const long status = j ? j->status : 0;
  Record("GetJobStatus(" + std::to_string(job) + ") -> " + std::to_string(status));
  return status;
}

std::string Server::JobStatusText(long job) {
  const Job* j = FindJob(job);
  const std::string text = j ? j->statusText : "";
  Record("GetJobStatusText(" + std::to_string(job) + ") -> " + Quote(text));
  return text;
}

long Server::JobSubmitTime(long job) {
  const Job* j = FindJob(job);
  // A job not yet submitted still holds its initial -1, so it answers the same as an unknown job.
  const long time = j ? j->submitTime : -1;
  Record("GetJobSubmitTime(" + std::to_string(job) + ") -> " + std::to_string(time));
  return time;
}

std::string Server::JobSubmittedOn(long job) {
  const Job* j = FindJob(job);
  const std::string text = j ? j->submittedOn : "";
  Record("GetJobSubmittedOn(" + std::to_string(job) + ") -> " + Quote(text));
  return text;
}

std::string Server::JobSubmittedBy(long job) {
  const Job* j = FindJob(job);
  const std::string text = j ? j->user : "";
  Record("GetJobSubmittedBy(" + std::to_string(job) + ") -> " + Quote(text));
  return text;
}

long Server::JobImageCount(long job) {
  const Job* j = FindJob(job);
  // The count covers files of both kinds and does not drop when SubmitJob deletes the bitmaps,
  // because the entries stay in the job.
  const long n = j ? long(j->files.size()) : 0;
  Record("GetJobImageCount(" + std::to_string(job) + ") -> " + std::to_string(n));
  return n;
}

long Server::JobImagesPerPage(long job) {
  const Job* j = FindJob(job);
  const long n = j ? j->imagesPerPage : 0;
  Record("GetJobImagesPerPage(" + std::to_string(job) + ") -> " + std::to_string(n));
  return n;
}

long Server::CancelJob(long job) {
  Job* j = FindJob(job);
  // kCancelled and kFailed are numbered above kDone, so one comparison excludes finished, failed
  // and cancelled jobs. A second cancel of the same job therefore answers 1.
  const bool open = j && j->submitted && j->status < kDone;
  if (open) {
    j->status = kCancelled;
    j->statusText = "Cancelled";
  }
  Record("CancelJob(" + std::to_string(job) + ") -> " + std::to_string(open ? 0 : 1));
  return open ? 0 : 1;
}

}  // namespace printsink
