// Helpers of the loader tests: small DICOM files written with GDCM, a test
// configuration and a loaded file's images.
#pragma once

#include "FxConfig.h"
#include "FxImageInfo.h"
#include "GLBuffer.h"
#include "GLHist.h"
#include "GLImage.h"
#include "GLImageArray.h"
#include "framework/WinApp.h"
#include "ui/Window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ldtest {

constexpr uint32_t Tag(uint16_t g, uint16_t e) { return (uint32_t(g) << 16) | e; }

// One image file: its pixel description, samples and further elements.
struct DicomSpec {
  int rows = 4;
  int columns = 4;
  int frames = 1;
  int samplesPerPixel = 1;
  int bitsAllocated = 16;
  int bitsStored = 12;
  int pixelRepresentation = 0;
  std::string photometric = "MONOCHROME2";
  std::string modality = "OT";
  // Written natively, or then transcoded by GDCM to JPEG lossless (process
  // 14, first-order prediction).
  bool jpegLossless = false;
  // Or transcoded to RLE lossless.
  bool rle = false;
  // Raw sample bytes, host order; empty: a ramp 0, 1, 2, ... of every sample.
  std::vector<uint8_t> pixels;
  // Further elements: tag -> (VR, text). US elements take their number as text.
  std::map<uint32_t, std::pair<std::string, std::string>> elements;

  DicomSpec& Set(uint32_t tag, const std::string& vr, const std::string& text) {
    elements[tag] = {vr, text};
    return *this;
  }
};

// Writes an explicit VR little endian Part 10 file; false when GDCM fails.
bool WriteDicom(const std::filesystem::path& file, const DicomSpec& spec);

// Temporary folder removed at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  std::filesystem::path operator/(const std::string& name) const { return m_path / name; }
  const std::filesystem::path& Path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

// A configuration with the engine switches the loader reads made settable;
// current while it lives.
class TestConfig : public CFxConfig {
 public:
  TestConfig();
  ~TestConfig() override;
  int GetShutterEnabled() override { return m_nShutter; }
  int GetIsRealSizeEnabled() override { return m_nRealSize; }
  int GetEnableImageFlip(const char*) override { return m_nFlip; }

  int m_nShutter = 1;
  int m_nRealSize = 1;
  int m_nFlip = 0;

 private:
  CGLConfig* m_pPrevious;
};

// The images that one file load added to a fresh study.
class LoadedFile {
 public:
  explicit LoadedFile(const std::filesystem::path& file, int nFlags = 0x8000000);
  ~LoadedFile();
  int Added() const { return m_nAdded; }
  int Count() const { return m_pStudy->GetSize(); }
  CGLImage* Image(int n) const { return static_cast<CGLImage*>(m_pStudy->GetAt(n)); }
  CGLBuffer* Pixels(int n) const { return Image(n)->GetBuffer(1, 0); }
  CGLHist* Hist(int n) const { return static_cast<CGLHist*>(Image(n)->GetBuffer(5, 0)); }
  CFxImageInfo* Info(int n) const { return static_cast<CFxImageInfo*>(Image(n)->GetBuffer(7, 0)); }
  // The 16-bit units of image n's pixel buffer.
  std::vector<int16_t> Units16(int n) const;
  std::vector<uint8_t> Units8(int n) const;

 private:
  CGLImageArray* m_pStudy;
  int m_nAdded;
};

// The test thread's application with a main window of the given procedure;
// the engine sends and posts to it. Messages posted to it are dispatched by
// Pump.
class MainWindowHost {
 public:
  MainWindowHost(const char* pszClass, WNDPROC pfnProc);
  ~MainWindowHost();
  MainWindowHost(const MainWindowHost&) = delete;
  MainWindowHost& operator=(const MainWindowHost&) = delete;
  // Dispatches what was posted to the thread.
  static void Pump();
  // Serves sent and posted messages until the event is signalled; false
  // when a minute passes without it.
  static bool WaitServing(HANDLE hEvent);

 private:
  CWinApp m_app;
  CWnd m_wnd;
};

// What reached this test program's log since the capture was made (the log
// lies in a temporary folder for the whole run).
class LogCapture {
 public:
  LogCapture();
  std::string Text() const;
  bool Has(const std::string& text) const { return Text().find(text) != std::string::npos; }

 private:
  size_t m_nStart;
};

// Folder of pydicom's test files; empty when it is not installed.
std::filesystem::path PydicomFiles();

}  // namespace ldtest
