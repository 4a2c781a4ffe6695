#include "ErrorBox.h"

#include "kernel/MessageBox.h"

#include <gtest/gtest.h>

namespace {

TEST(ErrorBoxTest, ShowsTextAndDetailsUnderTheirHeading) {
  struct Case {
    const char* details;
    const char* shown;
  };
  const Case cases[] = {
      {"code 5", "Could not open 100% of it\nDetails:\ncode 5"},
      {"", "Could not open 100% of it\nDetails:\n"},
      {nullptr, "Could not open 100% of it\nDetails:\n"},
  };
  for (const Case& c : cases) {
    qor::kernel::MessageBoxScript script;
    ZuErrorBox("Viewer", "Could not open 100% of it", c.details);
    const auto shown = script.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, c.shown);
    EXPECT_EQ(shown[0].caption, "Viewer");
    EXPECT_EQ(shown[0].type, static_cast<UINT>(MB_OK | MB_ICONERROR));
  }
}

}  // namespace
