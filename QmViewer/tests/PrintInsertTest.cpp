// Insert in an image window: the engine's print request to the main window
// opens the print customisation window with the image on its page.
#include "GLSeries.h"
#include "PrintPagePanel.h"
#include "PrintPagesTestSupport.h"
#include "QmPrintCustomDlg.h"
#include "ShellTestSupport.h"

#include <gtest/gtest.h>

namespace {

using shelltest::ShellFrameTest;

class PrintInsertTest : public ShellFrameTest {
 protected:
  void SetUp() override {
    m_bEngine = true;
    ShellFrameTest::SetUp();
  }
};

TEST_F(PrintInsertTest, InsertOpensTheWindowWithTheImageAndItsOwnPageAddsNothing) {
  printpagestest::TestPatient patient("Doe", "Jane", "A1", 11, 21, 2);
  m_pFrame->SendMessage(WM_GLPRINTTOKEN, reinterpret_cast<WPARAM>(patient.Cell(1)));
  Pump();
  CQmPrintCustomDlg* pDlg = m_pFrame->m_pPrintCustomDlg;
  ASSERT_NE(pDlg, nullptr);
  EXPECT_TRUE(pDlg->IsWindowVisible());
  ASSERT_EQ(pDlg->GetPageCount(), 1);
  CPrintPagePanel* pPage = pDlg->GetPageAt(0);
  ASSERT_EQ(pPage->GetImageCount(), 1);
  EXPECT_EQ(pPage->GetImageAt(0), patient.m_pSeries->GetImage(1));
  EXPECT_TRUE(pPage->IsWindowVisible());
  EXPECT_EQ(pDlg->m_nStudyFormalID, 11);
  EXPECT_EQ(pDlg->m_nBagID, 21);
  // Insert on the window's own page: the same window, nothing added.
  m_pFrame->SendMessage(WM_GLPRINTTOKEN, reinterpret_cast<WPARAM>(pPage->GetSeries(-1)));
  Pump();
  EXPECT_EQ(m_pFrame->m_pPrintCustomDlg, pDlg);
  EXPECT_EQ(pPage->GetImageCount(), 1);
  EXPECT_EQ(pDlg->GetPageCount(), 1);
}

}  // namespace
