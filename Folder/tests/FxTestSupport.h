// Helpers of the data model's tests: a temporary folder for configuration
// files, a configuration whose computer name, monitor texts and overlay size
// a test sets, and a data object that reports its destruction.
#pragma once

#include "FxConfig.h"
#include "GLData.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace fxtest {

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    m_path =
        std::filesystem::temp_directory_path() / ("folder-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(m_path);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Writes the file and answers its path.
  std::string Write(const std::string& strName, const std::string& strText) const {
    const std::string strPath = File(strName);
    std::ofstream(strPath, std::ios::binary) << strText;
    return strPath;
  }
  std::string File(const std::string& strName) const { return (m_path / strName).string(); }

 private:
  std::filesystem::path m_path;
};

// A configuration as the viewer's derives from the data model's: it sets
// the texts the engine keeps and reaches the protected lookups.
class TestConfig : public CFxConfig {
 public:
  TestConfig(const char* pszComputer = "WS1", const char* pszMonitorType = "RGB", const char* pszMonitorInfo = "")
      : m_strTestMonitorType(pszMonitorType), m_strTestMonitorInfo(pszMonitorInfo) {
    SetComputerNameA(pszComputer);
  }
  // The monitor texts are set once the engine's defaults are in place, as
  // the viewer sets them when it has enumerated the monitors.
  void Init() override {
    CFxConfig::Init();
    m_strMonitorType = m_strTestMonitorType;
    m_strMonitorInfo = m_strTestMonitorInfo;
  }
  void SetOverlayMinSize(int nSize) { m_nOverlayMinSize = nSize; }
  // Loads one file as the next level (2: the user level).
  int LoadLayer(const std::string& strPath, int nMode = -1) {
    return GetConfigList()->LoadFile(strPath.c_str(), nMode);
  }
  // The value of an exact item, or null; and whether it is marked changed.
  const CCfItem* Item(const char* pszNode, const char* pszEntry) {
    CCfList* pList = GetConfigList();
    for (int i = 0; i < pList->GetSize(); i++) {
      const CCfItem* pItem = pList->GetAt(i);
      if (pItem->GetNode().CompareNoCase(pszNode) == 0 && pItem->GetEntry().CompareNoCase(pszEntry) == 0) return pItem;
    }
    return nullptr;
  }

  CString m_strTestMonitorType;
  CString m_strTestMonitorInfo;

  using CFxConfig::GetIndexEx;
  using CFxConfig::GetRectEx;
  using CFxConfig::GetSizeEx;
  using CFxConfig::GetStringEx;
  using CFxConfig::m_nOverlayMode;
  using CFxConfig::m_nOverlayOrientationMode;
  using CFxConfig::m_nOverlayRulerMode;
  using CFxConfig::m_nOverlayRulerOffset;
  using CFxConfig::m_nPositionSort;
  using CFxConfig::m_nSeriesAutoNumberMode;
  using CFxConfig::SetIndex;
  using CFxConfig::SetStringEx;
};

// Makes a configuration current for a test's life.
class CurrentConfig {
 public:
  explicit CurrentConfig(CGLConfig* pConfig) : m_pPrevious(CGLConfig::Set(pConfig)) {}
  ~CurrentConfig() { CGLConfig::Set(m_pPrevious); }
  CurrentConfig(const CurrentConfig&) = delete;
  CurrentConfig& operator=(const CurrentConfig&) = delete;

 private:
  CGLConfig* m_pPrevious;
};

// A data object that counts its destruction into a flag.
template <class BASE = CGLData>
class Tracked : public BASE {
 public:
  explicit Tracked(bool* pDestroyed) : m_pDestroyed(pDestroyed) { *m_pDestroyed = false; }
  ~Tracked() override { *m_pDestroyed = true; }

 private:
  bool* m_pDestroyed;
};

}  // namespace fxtest
