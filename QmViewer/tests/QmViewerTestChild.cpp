// The child process of the viewer's environment and start-up tests. It
// writes what it found as "NAME=value" lines into the report file.
//
//   QmViewerTestChild [--as-nobody] env REPORT     environment, log name, log copy, a log line
//   QmViewerTestChild walk REPORT                  the log name from the directory table alone
//   QmViewerTestChild start REPORT                 the start-up up to the second configuration load
#include "GLGlobal.h"
#include "GLLoader.h"
#include "GLMonitor.h"
#include "QmConfig.h"
#include "QmViewerApp.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* const kVariables[] = {"QOR_ROOT_PATH",        "QOR_SITE_CONFIG_PATH", "QOR_SITE_DATA_PATH",
                                  "QOR_SYS_CONFIG_PATH",  "QOR_SYS_DATA_PATH",    "QOR_USER_CONFIG_PATH",
                                  "QOR_USER_DATA_PATH",   "QOR_TEMP_PATH",        "QOR_LOG_PATH"};

// Opening with "w" empties an earlier report of the same name. Put writes to m_file unchecked, so
// Ok has to be asked first, as main does. A value with a line break would spill into a line that
// the readers take for another entry or drop.
class Report {
 public:
  explicit Report(const char* pszPath) : m_file(std::fopen(pszPath, "w")) {}
  ~Report() {
    if (m_file) std::fclose(m_file);
  }
  bool Ok() const { return m_file != nullptr; }
  void Put(const char* pszName, const std::string& value) {
    std::fprintf(m_file, "%s=%s\n", pszName, value.c_str());
  }
  void Put(const char* pszName, long nValue) { Put(pszName, std::to_string(nValue)); }

 private:
  std::FILE* m_file;
};

void PutEnvironment(Report& report, const CQmViewerApp& app) {
  for (const char* pszName : kVariables) {
    const char* pszValue = std::getenv(pszName);
    // Unset and empty are kept apart, since a refused settings folder shows up as an empty value.
    report.Put(pszName, pszValue ? pszValue : "<unset>");
  }
  char szFolder[4096] = {};
  report.Put("CWD", ::getcwd(szFolder, sizeof(szFolder)) ? szFolder : "");
  for (const CString& strNote : app.GetEnvironmentNotes()) report.Put("NOTE", static_cast<const char*>(strNote));
}

// Steps 2 to 4 of the start: environment, log name and copy, log handlers.
CString OpenLog(CQmViewerApp& app, Report& report) {
  // Has to come first: it sets the QOR_LOG_PATH from which GetLogFileName then builds the name.
  app.SetupEnvironment();
  CString strLog;
  report.Put("FOUND", app.GetLogFileName(strLog));
  report.Put("LOG", static_cast<const char*>(strLog));
  // The earlier log is put aside before the handlers below are made on the same name, so that its
  // lines are not lost to the new run.
  report.Put("KEPT", CQmViewerApp::KeepPreviousLog(strLog));
  app.m_pErHandler = std::make_unique<CErHandler>("Vondra ZU", strLog.GetBuffer());
  app.m_pErHandlerPerf = std::make_unique<CErHandlerPerf>("Vondra ZU", strLog);
  // The notes arise in SetupEnvironment, before there is a log to take them, so they are written
  // only now.
  app.LogEnvironmentNotes();
  return strLog;
}

// The milliseconds each step took, as "TIME=step ms" lines.
class StepClock {
 public:
  explicit StepClock(Report& report) : m_report(report), m_start(std::chrono::steady_clock::now()) {}
  void Step(const char* pszName) {
    const auto now = std::chrono::steady_clock::now();
    m_report.Put("TIME", std::string(pszName) + " " +
                             std::to_string(std::chrono::duration<double, std::milli>(now - m_start).count()));
    // Each step is measured from the end of the one before, so the times do not overlap.
    m_start = now;
  }

 private:
  Report& m_report;
  std::chrono::steady_clock::time_point m_start;
};

int RunStart(Report& report) {
  StepClock clock(report);
  CQmViewerApp app;
  OpenLog(app, report);
  clock.Step("environment and log");
  CQmConfig* pConfig = CQmConfig::Get();
  // The configuration is made the global one before the loader and the engine start, and is
  // withdrawn only after both have been closed.
  CGLConfig::Set(pConfig);
  pConfig->AttachLoader(pConfig->GetLoaderName(), pConfig->GetLoaderEntry());
  clock.Step("loader");
  CGLGlobal* pGlobal = CGLGlobal::Get();
  pGlobal->Init();
  clock.Step("engine");
  pConfig->Load("");
  // Read before Login, so the user's file does not count yet. With a user file that sets 77, the
  // test expects 32 here and 77 after the second load.
  report.Put("CAPTION_HEIGHT_FIRST", pConfig->GetCaptionHeight());
  clock.Step("first load");
  pConfig->Init();
  clock.Step("init");
  pConfig->Login(nullptr);
  clock.Step("login");
  pConfig->Load("");
  clock.Step("second load");
  PutEnvironment(report, app);
  report.Put("USER", static_cast<const char*>(pConfig->GetUserNameA()));
  report.Put("CAPTION_HEIGHT", pConfig->GetCaptionHeight());
  report.Put("LOADERS", pGlobal->GetLoaders()->GetSize());
  report.Put("MONITORS", pGlobal->GetMonitors()->GetSize());
  for (int i = 0; i < pGlobal->GetMonitors()->GetSize(); i++) {
    // Reported as edges, not as a size: a 1024x768 monitor at 1280,0 gives 1280,0,2304,768.
    const CRect rect = pGlobal->GetMonitor(i)->GetRect();
    // Four 64-bit numbers of up to 20 characters, three commas and the end mark need 84 bytes.
    char szRect[96];
    std::snprintf(szRect, sizeof(szRect), "%ld,%ld,%ld,%ld", long(rect.left), long(rect.top), long(rect.right),
                  long(rect.bottom));
    report.Put("MONITOR", szRect);
  }
  CErHandler::PrintTextEx("QmViewerTestChild", __LINE__, "");
  CErHandler::PrintText("start checked");
  pGlobal->Close();
  pConfig->Close();
  CGLConfig::Set(nullptr);
  clock.Step("close");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int nArg = 1;
  if (nArg < argc && std::strcmp(argv[nArg], "--as-nobody") == 0) {
    // The group goes first, because without root the process could no longer change it. Setting
    // the real, effective and saved ids together leaves no way back.
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) return 3;
    nArg++;
  }
  if (argc - nArg != 2) return 2;
  const std::string mode = argv[nArg];
  // Opened after the change of user, so the file belongs to that user and its folder has to be
  // writable for them.
  Report report(argv[nArg + 1]);
  if (!report.Ok()) return 4;
  if (mode == "env") {
    CQmViewerApp app;
    OpenLog(app, report);
    PutEnvironment(report, app);
    const char* pszTag = std::getenv("QMTEST_TAG");
    CErHandler::PrintTextEx("QmViewerTestChild", __LINE__, "");
    CErHandler::PrintText("run %s", pszTag ? pszTag : "");
    return 0;
  }
  // SetupEnvironment is left out here, since it would set QOR_LOG_PATH itself and the walk through
  // the table would not be seen.
  if (mode == "walk") {
    CQmViewerApp app;
    CString strLog;
    report.Put("FOUND", app.GetLogFileName(strLog));
    report.Put("LOG", static_cast<const char*>(strLog));
    return 0;
  }
  if (mode == "start") return RunStart(report);
  return 2;
}
