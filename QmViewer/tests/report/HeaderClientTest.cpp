// The viewer's client of the header viewer against the header stand-in in
// the program folder: which image files have a header to show, the viewer
// created once and then only asked to show, a failing creation after the
// registration, a series without study; and, without the library, the box
// with the text for E_POINTER and a new try at the next request.
#include "ReportTestSupport.h"

#include "IDICOMHeader.h"

#include "FxSeries.h"
#include "FxStudy.h"
#include "GLImage.h"
#include "GLToken.h"
#include "kernel/MessageBox.h"

#include <unistd.h>

#include <algorithm>

#include <string>
#include <vector>

using reporttest::ClientFrameTest;
using Calls = std::vector<std::string>;

namespace {

const std::string kClassKey = "CLSID\\{C0FA1036-FA13-11D3-A928-0060B0C483E5}";

// A cell whose current image has the text, owned by a series of the study
// (or of none).
class Cell {
 public:
  Cell(CFxStudy* pStudy, const char* pszText) : m_pSeries(new CFxSeries(pStudy)) {
    m_pSeries->Attach();
    m_pToken->Attach();
    m_pToken->SetOwner(m_pSeries);
    m_pImage->Attach();
    m_pImage->SetText(pszText);
    m_pToken->SetImage(m_pImage, nullptr);
  }
  ~Cell() {
    m_pToken->Close();
    m_pToken->Release();
    m_pImage->Release();
    m_pSeries->Release();
  }
  Cell(const Cell&) = delete;
  Cell& operator=(const Cell&) = delete;
  WPARAM Handle() const { return reinterpret_cast<WPARAM>(m_pToken); }

 private:
  CFxSeries* m_pSeries;
  CGLToken* m_pToken = new CGLToken;
  CGLImage* m_pImage = new CGLImage;
};

class HeaderClientTest : public ClientFrameTest {
 protected:
  void SetUp() override {
    ClientFrameTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    m_pStudy = AddStudy(AddPatient("Doe", "Jane", 1), 1001, shelltest::Date(2020, 1, 2));
  }
  LRESULT ViewHeader(CFxStudy* pStudy, const char* pszText) {
    Cell cell(pStudy, pszText);
    return m_pFrame->SendMessage(WM_GLSHOWHEADER, cell.Handle(), 0);
  }
  CFxStudy* m_pStudy = nullptr;
  qor::kernel::MessageBoxScript m_boxes;
};

TEST_F(HeaderClientTest, OnlyDicomPathsAreShownAndTheViewerIsCreatedOnceThenOnlyAsked) {
  ASSERT_NE(m_pHeader, nullptr);
  struct Case {
    const char* text;
    LRESULT answer;
    const char* shown;  // the path shown, or null
  } const cases[] = {
      {"Image /disc/CT1001/IM1.DCM", 1, "/disc/CT1001/IM1.DCM"},
      {"Image /disc/CT1001/IM2.dcm.bak", 1, "/disc/CT1001/IM2.dcm.bak"},
      {"Series 3 Image /disc/MR/Image 4.dcm", 1, "/disc/MR/Image 4.dcm"},
      {"Image /disc/CT1001/IM3.Dcm", 1, nullptr},
      {"Image /disc/scan.bmp", 1, nullptr},
      {"/disc/CT1001/IM1.dcm", 0, nullptr},
  };
  size_t nSeen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    m_pFrame->m_nHeaderStudyId = 0;
    EXPECT_EQ(ViewHeader(m_pStudy, c.text), c.answer);
    const Calls fresh(m_pHeader->calls.begin() + long(nSeen), m_pHeader->calls.end());
    nSeen = m_pHeader->calls.size();
    if (!c.shown) {
      EXPECT_TRUE(fresh.empty());
      EXPECT_EQ(m_pFrame->m_nHeaderStudyId, 0);
      continue;
    }
    EXPECT_EQ(m_pFrame->m_nHeaderStudyId, 1001);
    const std::string strShown = std::string("ViewHeader(") + c.shown + ")";
    if (c.shown == cases[0].shown)
      EXPECT_EQ(fresh, (Calls{"DllRegisterServer", "CreateInstance", "DllUnregisterServer",
                              "InitializeOutOfProcServer(" + std::to_string(::getpid()) + ")", strShown}));
    else
      EXPECT_EQ(fresh, Calls{strShown});
  }
  EXPECT_FALSE(qor::test::ClassKeyExists(kClassKey));
  EXPECT_EQ(m_pHeader->objects, 1);
  EXPECT_TRUE(m_boxes.Shown().empty());
}

TEST_F(HeaderClientTest, ASeriesWithoutStudyIsShownButKeepsTheStudyId) {
  ASSERT_NE(m_pHeader, nullptr);
  m_pFrame->m_nHeaderStudyId = 1001;
  EXPECT_EQ(ViewHeader(nullptr, "Image /disc/CT1001/IM1.dcm"), 0);
  EXPECT_EQ(m_pHeader->calls.back(), "ViewHeader(/disc/CT1001/IM1.dcm)");
  EXPECT_EQ(m_pFrame->m_nHeaderStudyId, 1001);
  // Without a cell, or without a current image: nothing.
  EXPECT_EQ(m_pFrame->SendMessage(WM_GLSHOWHEADER, 0, 0), 0);
}

TEST_F(HeaderClientTest, AFailingCreationUnregistersFreesAndShowsTheServersText) {
  ASSERT_NE(m_pHeader, nullptr);
  m_pHeader->failMethod = "CreateInstance";
  m_pHeader->failDescription = "";
  m_pFrame->m_nHeaderStudyId = 1001;
  EXPECT_EQ(ViewHeader(m_pStudy, "Image /disc/IM1.dcm"), 0);
  EXPECT_EQ(m_pHeader->calls, (Calls{"DllRegisterServer", "CreateInstance", "DllUnregisterServer"}));
  EXPECT_FALSE(qor::test::ClassKeyExists(kClassKey));
  ASSERT_EQ(m_boxes.Shown().size(), 1u);
  EXPECT_EQ(m_boxes.Shown()[0].text, "Unspecified error");
  EXPECT_EQ(m_pFrame->m_nHeaderStudyId, 0);
  // The next request tries again and succeeds.
  m_pHeader->failMethod.clear();
  EXPECT_EQ(ViewHeader(m_pStudy, "Image /disc/IM1.dcm"), 1);
  EXPECT_EQ(m_pHeader->calls.back(), "ViewHeader(/disc/IM1.dcm)");
  EXPECT_EQ(m_pHeader->objects, 1);
}

TEST_F(HeaderClientTest, AFailingViewHeaderShowsTheDescriptionAndKeepsTheViewer) {
  ASSERT_NE(m_pHeader, nullptr);
  m_pHeader->failMethod = "ViewHeader";
  m_pHeader->failDescription = "Not a DICOM file";
  EXPECT_EQ(ViewHeader(m_pStudy, "Image /disc/IM1.dcm"), 0);
  ASSERT_EQ(m_boxes.Shown().size(), 1u);
  EXPECT_EQ(m_boxes.Shown()[0].text, "Not a DICOM file");
  EXPECT_NE(m_pFrame->m_spHeaderViewer, nullptr);
  m_pHeader->failMethod.clear();
  EXPECT_EQ(ViewHeader(m_pStudy, "Image /disc/IM1.dcm"), 1);
  EXPECT_EQ(std::count(m_pHeader->calls.begin(), m_pHeader->calls.end(), "CreateInstance"), 1);
}

// In a program folder without the header library.
using MissingHeaderViewerTest = HeaderClientTest;

TEST_F(MissingHeaderViewerTest, EveryRequestShowsTheTextForANullInterfaceAndTriesAgain) {
  ASSERT_EQ(m_pHeader, nullptr);
  for (int i = 0; i < 2; i++) {
    m_pFrame->m_nHeaderStudyId = 1001;
    EXPECT_EQ(ViewHeader(m_pStudy, "Image /disc/IM1.dcm"), 0);
    EXPECT_EQ(m_pFrame->m_nHeaderStudyId, 0);
  }
  ASSERT_EQ(m_boxes.Shown().size(), 2u);
  EXPECT_EQ(m_boxes.Shown()[1].text, "Invalid pointer");
  EXPECT_EQ(m_pFrame->m_spHeaderViewer, nullptr);
}

}  // namespace
