/*
 * Creates a view through its runtime class, paints it once and sends it the print commands, then
 * compares the recorded calls with the expected sequence.
 */
#include "framework/Afx.h"
#include "framework/View.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

// A view that records what the framework calls.
class RecordingView : public CView {
  DECLARE_DYNCREATE(RecordingView)

 public:
  std::vector<std::string> m_calls;
  void OnDraw(CDC* pDC) override { m_calls.push_back(pDC ? "draw" : "draw without dc"); }
  void OnInitialUpdate() override {
    m_calls.push_back("initial update");
    CView::OnInitialUpdate();
  }

 protected:
  BOOL OnPreparePrinting(CPrintInfo* pInfo) override {
    m_calls.push_back(pInfo->m_bPreview ? "prepare preview" : "prepare print");
    return CView::OnPreparePrinting(pInfo);
  }
  // Missing from the expected list, which shows that each print command stops after
  // OnPreparePrinting.
  void OnBeginPrinting(CDC*, CPrintInfo*) override { m_calls.push_back("begin printing"); }
};

IMPLEMENT_DYNCREATE(RecordingView, CView)

TEST(ViewTest, CreatedByClassDrawnOnPaintAndNothingPrintsWithoutPrinters) {
  CObject* pObject = RUNTIME_CLASS(RecordingView)->CreateObject();
  ASSERT_NE(pObject, nullptr);
  // Confirms the class before the static_cast below, which checks nothing itself.
  ASSERT_TRUE(pObject->IsKindOf(RUNTIME_CLASS(CView)));
  auto* pView = static_cast<RecordingView*>(pObject);
  ASSERT_TRUE(pView->CreateEx(0, nullptr, "View", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr));
  pView->OnInitialUpdate();
  // Paints at once, so "draw" is recorded ahead of the print calls sent below.
  pView->UpdateWindow();
  Pump();
  for (UINT nCommand : {ID_FILE_PRINT, ID_FILE_PRINT_DIRECT, ID_FILE_PRINT_PREVIEW})
    pView->SendMessage(WM_COMMAND, nCommand, 0);
  // Both print commands give "prepare print", and the preview command differs by m_bPreview. A
  // single "draw" shows that the pump added no second paint.
  EXPECT_EQ(pView->m_calls,
            (std::vector<std::string>{"initial update", "draw", "prepare print", "prepare print", "prepare preview"}));
  pView->DestroyWindow();
  delete pView;
}

}  // namespace
