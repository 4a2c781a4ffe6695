// Display script base: its name, its flags and how it reports an error.
#include "FxScript.h"

#include "../../Pictora/tests/GLTestSupport.h"

#include <gtest/gtest.h>

namespace {

// A small script for the tests. Placing a series fails with code 3 when there is none, and the
// other operations succeed.
class TestScript : public CFxScript {
 public:
  BOOL PlaceSeries(int& nError, CGLPanel*, CGLSeries* pSeries, CFxFrame*) override {
    // SetError stores the code and yields FALSE, so one expression both reports and returns the
    // failure.
    return pSeries ? TRUE : SetError(nError, 3);
  }
  BOOL LinkSeries(int&, CGLSeries*, CGLSeries*) override { return TRUE; }
  BOOL CreateSeries(int&, CGLPanel*, CGLSeries*&, int, int) override { return TRUE; }
  BOOL ApplyPanelSettings(int&, CGLPanel*, CGLSeries*, const char*, const char*, BOOL, int) override { return TRUE; }
};

TEST(FxScriptTest, NewScript) {
  TestScript script;
  EXPECT_EQ(script.GetName(), CString("DEFAULT PROTOCOL"));
  EXPECT_EQ(script.GetReadOnly(), 0);
  script.SetReadOnly(1);
  EXPECT_EQ(script.GetReadOnly(), 1);
}

TEST(FxScriptTest, SetErrorLogsAndStoresTheCode) {
  TestScript script;
  // Has to exist before the first SetError call, so that it can catch what is logged.
  gltest::LogCapture log;
  int nError = 5;
  // Code 0 means no error: the call succeeds, leaves the 5 in nError alone and logs nothing.
  EXPECT_TRUE(script.SetError(nError, 0));
  EXPECT_EQ(nError, 5);
  EXPECT_EQ(log.Text().find("parsing script"), std::string::npos);

  EXPECT_FALSE(script.SetError(nError, 7));
  EXPECT_EQ(nError, 7);
  EXPECT_TRUE(log.Contains("ERROR 7 parsing script DEFAULT PROTOCOL")) << log.Text();
  EXPECT_TRUE(log.Contains("FxScript")) << log.Text();

  // A concrete script ends a failing operation with SetError.
  CFxScript& base = script;
  EXPECT_FALSE(base.PlaceSeries(nError, nullptr, nullptr, nullptr));
  EXPECT_EQ(nError, 3);
}

}  // namespace
