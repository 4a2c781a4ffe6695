// The temporary files of print jobs: each job's files live in a folder of its
// own (mode 0700) inside the print folder. A job that is not submitted is
// cancelled and its folder removed with its files; a submitted job's files
// belong to the print server, and its folder is removed once the server has
// emptied it. Main thread only.
#pragma once

#include "base/String.h"

#include <string>
#include <vector>

class IPrintTool;

// A folder made for one job inside a parent folder; removed with its files
// when the object goes, unless it was handed over.
class CPrintJobFolder {
 public:
  // Path() is empty when the folder could not be made.
  explicit CPrintJobFolder(const CString& strParent);
  ~CPrintJobFolder();
  CPrintJobFolder(CPrintJobFolder&& other) noexcept;
  // Removes the folder held so far and takes the other's.
  CPrintJobFolder& operator=(CPrintJobFolder&& other) noexcept;
  CPrintJobFolder(const CPrintJobFolder&) = delete;
  CPrintJobFolder& operator=(const CPrintJobFolder&) = delete;

  const std::string& Path() const { return m_path; }
  // The server owns the files now: the folder is no longer removed here.
  std::string HandOver();

 private:
  void Remove();

  std::string m_path;
};

// A created job that is cancelled unless it was submitted.
class CPrintOpenJob {
 public:
  CPrintOpenJob(IPrintTool* pTool, long nJob) : m_pTool(pTool), m_nJob(nJob) {}
  ~CPrintOpenJob();
  CPrintOpenJob(const CPrintOpenJob&) = delete;
  CPrintOpenJob& operator=(const CPrintOpenJob&) = delete;
  void Submitted() { m_nJob = 0; }

 private:
  IPrintTool* m_pTool;
  long m_nJob;
};

// The folders of submitted jobs, each removed once the server has emptied it
// (never a file of a job the server still holds).
class CPrintSubmittedFolders {
 public:
  CPrintSubmittedFolders() = default;
  ~CPrintSubmittedFolders() { RemoveEmptied(); }
  CPrintSubmittedFolders(const CPrintSubmittedFolders&) = delete;
  CPrintSubmittedFolders& operator=(const CPrintSubmittedFolders&) = delete;

  // Takes the folder over from a submitted job and removes it at once when
  // the server has already emptied it.
  void Add(CPrintJobFolder& folder);
  void RemoveEmptied();
  size_t GetCount() const { return m_arrFolders.size(); }

 private:
  std::vector<std::string> m_arrFolders;
};
