// The data model as the viewer and the loader use it: base, site and user
// files in a configuration made current for the engine, the questions the
// engine and the data model ask of it, the toolbar list, and the records
// and information that a loaded image carries.
#include "FxFolderInfo.h"
#include "FxMRInfo.h"
#include "FxMessages.h"
#include "FxPatientInfo.h"
#include "FxSeriesInfo.h"
#include "FxStudyInfo.h"
#include "FxTestSupport.h"
#include "GLImage.h"

#include <gtest/gtest.h>

namespace {

using fxtest::TempDir;
using fxtest::TestConfig;

const char kBase[] =
    "Display`Setup`Mode={0}\n"
    "System`MaxStudy={10}\n"
    "System`Overlay`Mode={1}\n"
    "System`Series`Glass`Factor={20}\n"
    "System`Series`AutoSplit`MR`Mode={1}\n"
    "System`EnableCrossReferenceLines={2}\n"
    "Display`Study`Layout={1,1}\n";
const char kSite[] =
    "System`MaxStudy={12}\n"
    "System`Overlay`1280x1024`Mode={0}\n"
    "System`WS1`Is3dToolEnabled={1}\n"
    "System`SendEnabled={0}\n";
const char kUser[] =
    "System`MaxStudy={15}\n"
    "System`Series`AutoNumber={1}\n"
    "System`Series`Glass`Factor={30}\n"
    "System`ToolBar`0`Name={Main}\n"
    "System`ToolBar`2`Name={Tools}\n"
    "System`ToolBar`2`1280x1024`Rect={0,0,200,30}\n"
    "System`ToolBar`5`Name={Layout}\n";

// Loads the files as the loader and the viewer do: base and site share one
// level, the user file is the user level; the configuration is loaded
// before and after the user's file.
void LoadLayers(TestConfig& config, const TempDir& dir) {
  CCfList* pList = config.GetConfigList();
  ASSERT_EQ(pList->LoadFile(dir.File("Polyscope.base").c_str(), -1), 1);
  pList->SetLevel(pList->GetLevel() - 1);
  ASSERT_EQ(pList->LoadFile(dir.File("Polyscope.site").c_str(), -1), 1);
  config.Init();
  config.Load("Polyscope");
  ASSERT_EQ(pList->LoadFile(dir.File("Polyscope.user.alice").c_str(), 2), 1);
  config.Load("Polyscope");
}

class FxLoadedStudyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir.Write("Polyscope.base", kBase);
    m_dir.Write("Polyscope.site", kSite);
    m_dir.Write("Polyscope.user.alice", kUser);
    LoadLayers(m_config, m_dir);
  }
  TempDir m_dir;
  TestConfig m_config{"WS1", "RGB", "1280x1024"};
  fxtest::CurrentConfig m_current{&m_config};
};

TEST_F(FxLoadedStudyTest, EngineAndDataModelQuestions) {
  CGLConfig& engine = CGLConfig::Get();
  ASSERT_EQ(&engine, &m_config);
  EXPECT_EQ(engine.GetGlassFactor(), 30);  // the user's
  EXPECT_EQ(engine.GetShowCrossRefLine(), 2);
  EXPECT_EQ(engine.GetIs3dToolEnabled(), 1);  // the site's, for this computer
  EXPECT_EQ(engine.GetSendEnabled(), 0);
  EXPECT_EQ(engine.GetSize("Display", "Study", "Layout", CSize(2, 2), nullptr), CSize(1, 1));
  EXPECT_EQ(engine.GetDoubleClickTimeout(), 350);  // an engine default kept by Init

  CFxConfig* pModel = CFxConfig::Get();
  ASSERT_EQ(pModel, &m_config);
  EXPECT_EQ(pModel->GetMaxPatient(), 15);
  EXPECT_EQ(pModel->GetOverlayMode(), 0);  // the site's value for this screen size
  EXPECT_EQ(pModel->GetSeriesAutoNumberMode(), 1);
  EXPECT_EQ(pModel->GetSeriesAutoSplitMode("MR"), 1);
  EXPECT_EQ(pModel->GetSeriesAutoSplitMode("CT"), 0);
}

TEST_F(FxLoadedStudyTest, ToolBarListIsRenumberedAndSaved) {
  CStringArray arrNodes;
  ASSERT_EQ(CFxConfig::Get()->GetNodeList("System`ToolBar", nullptr, arrNodes), 3);
  EXPECT_EQ(arrNodes[2], CString("System`ToolBar`2"));
  EXPECT_EQ(m_config.GetString("System`ToolBar`1", nullptr, "Name", "", nullptr), CString("Tools"));
  EXPECT_EQ(m_config.GetRect("System`ToolBar`1", "1280x1024", "Rect", CRect(), nullptr), CRect(0, 0, 200, 30));
  EXPECT_EQ(m_config.GetString("System`ToolBar`2", nullptr, "Name", "", nullptr), CString("Layout"));

  // The user's file keeps the new numbering.
  CCfList* pList = m_config.GetConfigList();
  ASSERT_EQ(pList->SaveFile(pList->GetUserLevel()), 1);
  TestConfig again;
  LoadLayers(again, m_dir);
  CStringArray arrAgain;
  ASSERT_EQ(again.GetConfigList()->GetNodeList("System`ToolBar", arrAgain), 3);
  EXPECT_EQ(again.GetString("System`ToolBar`2", nullptr, "Name", "", nullptr), CString("Layout"));
  EXPECT_EQ(again.Item("System`ToolBar`5", "Name"), nullptr);
}

TEST_F(FxLoadedStudyTest, RecordsAndInformationOfALoadedImage) {
  // What the loader thread builds for one study ...
  auto* pPatient = new CFxPatientInfo;
  pPatient->SetFormalID(9);
  pPatient->SetLastName("Doe");
  auto* pStudy = new CFxStudyInfo;
  pStudy->SetFormalID(77);
  pStudy->SetModality(" MR ");
  pStudy->SetExamDate(COleDateTime(2024, 3, 5, 14, 7, 0));
  pStudy->m_nLoadState = CFxStudyInfo::LOAD_LOADING;
  pPatient->GetStudies().Add(pStudy);
  CFxFolderInfo folder;
  folder.SetPatientInfo(pPatient);
  folder.SetStudyInfo(pStudy);

  // ... and for one of its images.
  auto* pSeries = new CFxSeriesInfo;
  pSeries->SetModality("MR");
  pSeries->SetSeriesNumber(4);
  pSeries->SetVisualID(nullptr);
  pSeries->SetDescription("AX T1 ");
  pSeries->SetStudyInfo(pStudy);
  pStudy->GetSeriesInfo().Add(pSeries);

  auto* pInfo = new CFxMRInfo;
  pInfo->GetModality().SetType("MR");
  pInfo->SetFileName("IMG00001.dcm");
  pInfo->SetImageNumber(1);
  pInfo->SetValue(FX_SLOT_SUBSEQUENCE, "e2");
  pInfo->SetValue(FX_SLOT_MR_VENDOR_MODEL, "Model Station");
  if (CFxConfig::Get()->GetSeriesAutoSplitMode(pInfo->GetModality().GetTag())) pInfo->SetIsUniq(1);
  pSeries->SetSubsequenceNo(pInfo->GetValue(FX_SLOT_SUBSEQUENCE));
  pInfo->SetSeriesInfo(pSeries);

  auto* pImage = new CGLImage;
  pImage->Attach();
  pImage->SetBuffer(pInfo);

  // Whoever holds the image reaches its information as its brand.
  auto* pBrand = static_cast<CFxImageInfo*>(pImage->GetBuffer(7, -1));
  ASSERT_EQ(pBrand, pInfo);
  EXPECT_TRUE(pBrand->IsKindOf(RUNTIME_CLASS(CFxMRInfo)));
  EXPECT_STREQ(pBrand->GetVendorModel(), "Model Station");
  EXPECT_TRUE(pBrand->GetIsScout());
  CFxSeriesInfo* pRecord = pBrand->GetSeriesInfo();
  ASSERT_EQ(pRecord, pSeries);
  EXPECT_EQ(pRecord->GetFormalID(), -1);  // numbered automatically (user file)
  EXPECT_EQ(pRecord->GetVisualID(), CString("-1"));
  EXPECT_EQ(pRecord->GetQualifiedDescription(), CString("AX T1.e2/0"));
  EXPECT_STREQ(pRecord->GetModality().GetTag(), "MR");
  ASSERT_EQ(pRecord->GetStudyInfo(), folder.GetStudyInfo());
  EXPECT_EQ(pRecord->GetStudyInfo()->GetModality(), CString("MR"));
  EXPECT_EQ(folder.GetPatientInfo()->GetStudies().GetAt(0), pStudy);

  // The main window hands the study back as it answers WM_CREATEFOLDER.
  folder.SetStudy(nullptr);
  EXPECT_EQ(folder.GetStudy(), nullptr);

  // Dropping the image drops its information, which lets go of its series.
  EXPECT_EQ(pSeries->GetRefCount(), 2);
  pImage->Release();
  EXPECT_EQ(pSeries->GetRefCount(), 1);  // the study's list keeps it
  // The series and the study hold each other; the loader breaks that tie.
  pSeries->SetStudyInfo(nullptr);
}

}  // namespace
