// The main window for the tests of the report and header clients: the
// engine with two monitors side by side (1280x1024 each), the error log in
// a scratch file, and the stand-ins' states when they are in the program
// folder.
#pragma once

#include "ProgramFolders.h"
#include "ShellTestSupport.h"

#include "ErHandler.h"
#include "GLMonitor.h"
#include "../../../platform/com/tests/ComTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace reporttest {

class ClientFrameTest : public shelltest::ShellFrameTest {
 protected:
  void SetUp() override {
    RUN_IN_PROGRAM_FOLDER();
    m_bEngine = true;
    ShellFrameTest::SetUp();
    for (int i = 0; i < 2; ++i) {
      auto* pMonitor = new CGLMonitor(i, "Default monitor driver");
      pMonitor->SetRect(CRect(1280 * i, 0, 1280 * (i + 1), 1024), CSize(0, 0));
      CGLGlobal::Get()->AddMonitor(pMonitor);
    }
    CErHandler::GetStream().SetFileName((m_scratch / "errors.log").c_str());
    m_pReport = StandIn("Verdicta");
    m_pHeader = StandIn("Tagscope");
  }
  void TearDown() override {
    if (!InProgramFolder()) return;
    CErHandler::GetStream().Flush();
    CErHandler::GetStream().SetFileName("");
    ShellFrameTest::TearDown();
  }

  // The error log's text so far.
  std::string LogText() {
    CErHandler::GetStream().Flush();
    return qmtest::ReadFile(m_scratch / "errors.log");
  }
  static int Count(const std::string& strText, const std::string& strPart) {
    int n = 0;
    for (size_t at = strText.find(strPart); at != std::string::npos; at = strText.find(strPart, at + 1)) n++;
    return n;
  }
  void Command(UINT nID) { m_pFrame->SendMessage(WM_COMMAND, nID, 0); }

  standin::State* m_pReport = nullptr;
  standin::State* m_pHeader = nullptr;
};

}  // namespace reporttest
