/*
 * Gives each print job a folder with one owner at a time: handing the path over empties the folder
 * object, so its destructor then removes nothing. A path given to the submitted list is only ever
 * removed with rmdir. It is tried again on each Add and when the list is destroyed, until the
 * folder is gone.
 */
#include "PrintJobFiles.h"

#include "PrintTool.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <utility>

CPrintJobFolder::CPrintJobFolder(const CString& strParent) {
  // mkdtemp replaces the six X's inside the string's own buffer; the path is kept only on success.
  std::string pattern = std::string(strParent.GetString()) + "/PrintJobXXXXXX";
  if (::mkdtemp(pattern.data())) m_path = pattern;
}

CPrintJobFolder::CPrintJobFolder(CPrintJobFolder&& other) noexcept : m_path(other.HandOver()) {}

CPrintJobFolder& CPrintJobFolder::operator=(CPrintJobFolder&& other) noexcept {
  if (this != &other) {
    Remove();
    m_path = other.HandOver();
  }
  return *this;
}

CPrintJobFolder::~CPrintJobFolder() { Remove(); }

void CPrintJobFolder::Remove() {
  if (m_path.empty()) return;
  std::error_code error;
  std::filesystem::remove_all(m_path, error);
  m_path.clear();
}

std::string CPrintJobFolder::HandOver() { return std::exchange(m_path, std::string()); }

CPrintOpenJob::~CPrintOpenJob() {
  if (m_nJob == 0 || !m_pTool) return;
  // An exception must not leave a destructor, so a failed cancel is dropped.
  try {
    m_pTool->CancelJob(m_nJob);
  } catch (CException* e) {
    e->Delete();
  }
}

void CPrintSubmittedFolders::Add(CPrintJobFolder& folder) {
  std::string path = folder.HandOver();
  if (!path.empty()) m_arrFolders.push_back(std::move(path));
  RemoveEmptied();
}

void CPrintSubmittedFolders::RemoveEmptied() {
  std::erase_if(m_arrFolders, [](const std::string& strPath) {
    // rmdir removes an empty folder only.
    return ::rmdir(strPath.c_str()) == 0 || errno == ENOENT;
  });
}
