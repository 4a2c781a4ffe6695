// Commands of the whole viewer: the configuration sheet with the toolbar
// page, and the text overlay switch.
#include "ShellTestSupport.h"

#include "FxConfig.h"
#include "GLConfig.h"
#include "TbControl.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using shelltest::ShellFrameTest;

using CommandTest = ShellFrameTest;

TEST_F(CommandTest, ConfigurationOpensTheSheetWithTheToolbarPage) {
  m_pFrame->SendMessage(WM_COMMAND, 32772, 0);
  HWND hSheet = ::FindWindow(nullptr, "Configuration Wizard");
  ASSERT_TRUE(hSheet);
  EXPECT_EQ(CTbControl::m_bRunningCustomizationPageFlag, 1);
  // While it runs, Linking and Configuration keep the state they have.
  CCmdUI state;
  state.m_nID = 14;
  state.m_pOther = CTbControl::GetItem(0);
  state.DoUpdate(m_pFrame.get(), FALSE);
  EXPECT_FALSE(state.m_bEnableChanged);
  ::DestroyWindow(hSheet);
  Pump();
  EXPECT_EQ(CTbControl::m_bRunningCustomizationPageFlag, 0);
}

TEST_F(CommandTest, ToggleOverlaySwitchesBothOverlayAndAnnotation) {
  const int nOverlay = CFxConfig::Get()->GetOverlayMode();
  const int bAnnotation = CGLConfig::Get().IsAnnotationEnabled();
  m_pFrame->SendMessage(WM_COMMAND, 32906, 0);
  EXPECT_EQ(CFxConfig::Get()->GetOverlayMode(), !nOverlay);
  EXPECT_EQ(CGLConfig::Get().IsAnnotationEnabled(), !bAnnotation);
  m_pFrame->SendMessage(WM_COMMAND, 32906, 0);
  EXPECT_EQ(CFxConfig::Get()->GetOverlayMode(), nOverlay);
  EXPECT_EQ(CGLConfig::Get().IsAnnotationEnabled(), bAnnotation);
}

}  // namespace

namespace {

TEST_F(CommandTest, RoleCheckTakesTheRolesInOrder) {
  // The logged-in user of the tests holds no role.
  const struct {
    std::vector<const char*> roles;
    BOOL bAllowed;
  } rows[] = {
      {{"all"}, TRUE},  {{"ALL"}, TRUE},           {{"none", "all"}, FALSE},
      {{}, FALSE},      {{"radiology", "All"}, TRUE}, {{"radiology"}, FALSE},
  };
  for (const auto& row : rows) {
    CStringArray arrRoles;
    for (const char* pszRole : row.roles) arrRoles.Add(pszRole);
    EXPECT_EQ(m_pFrame->IsRoleAllowed(arrRoles), row.bAllowed) << row.roles.size();
  }
}

}  // namespace
