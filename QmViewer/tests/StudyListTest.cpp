// The study list dialog: every record of the chosen patient in reverse order
// with its load state, the procedure column's cap, another patient chosen,
// two studies opened in list order, deactivation, and a patient freed while
// the dialog runs.
#include "ShellTestSupport.h"
#include "StudyListDlg.h"

#include "FxSeriesInfo.h"
#include "GLGlobal.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace shelltest;

namespace {

class StudyListTest : public ShellFrameTest {
 protected:
  void SetUp() override {
    m_bEngine = true;
    ShellFrameTest::SetUp();
    g_nDiscMode = 2;
    m_pLoader = new StandInLoader;
    CGLGlobal::Get()->AddLoader(m_pLoader);
  }

  // A record of the patient: its id, date, modality, procedures and whether
  // it has a series.
  CFxStudyInfo* AddRecord(CFxPatient* pPatient, int nStudyId, COleDateTime exam, const char* pszModality,
                          std::vector<const char*> procedures, bool bSeries) {
    auto* pRecord = new CFxStudyInfo;
    pRecord->SetFormalID(nStudyId);
    pRecord->SetExamDate(exam);
    pRecord->SetModality(pszModality);
    pRecord->SetDescription(("Study " + std::to_string(nStudyId)).c_str());
    CStringArray codes, names;
    CArray<int, int> ids;
    for (const char* pszName : procedures) {
      codes.Add("C");
      names.Add(pszName);
      ids.Add(1);
    }
    pRecord->SetProcedureXs(codes, names, ids);
    if (bSeries) pRecord->GetSeriesInfo().Add(new CFxSeriesInfo);
    pPatient->GetInfo()->GetStudies().Add(pRecord);
    return pRecord;
  }

  // Runs the dialog modally; act runs once inside its modal loop.
  INT_PTR RunModal(CStudyListDlg& dialog, std::function<void(CStudyListDlg&)> act) {
    s_pDialog = &dialog;
    s_act = std::move(act);
    const UINT_PTR nTimer = ::SetTimer(nullptr, 0, 5, &StudyListTest::Tick);
    const INT_PTR nResult = dialog.DoModal();
    ::KillTimer(nullptr, nTimer);
    s_pDialog = nullptr;
    return nResult;
  }
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (!s_pDialog || !s_pDialog->m_hWnd || !s_act) return;
    auto act = std::move(s_act);
    s_act = nullptr;
    act(*s_pDialog);
  }

  static std::string Text(CStudyListDlg& dialog, int nItem, int nColumn) {
    return dialog.m_list.GetItemText(nItem, nColumn).GetString();
  }
  static void Select(CStudyListDlg& dialog, int nItem) {
    dialog.m_list.SetItemState(nItem, LVIS_SELECTED, LVIS_SELECTED);
  }
  std::vector<int> Requested() const {
    std::vector<int> ids;
    for (const auto& request : m_pLoader->m_arrRequests) ids.push_back(request.nID);
    return ids;
  }

  StandInLoader* m_pLoader = nullptr;
  static inline CStudyListDlg* s_pDialog = nullptr;
  static inline std::function<void(CStudyListDlg&)> s_act;
};

TEST_F(StudyListTest, RecordsInReverseOrderWithLoadStateAndCappedProcedures) {
  CFxPatient* pPatient = AddPatient("Alpha", "Ann", 1);
  const std::string strLong(300, 'P');
  AddRecord(pPatient, 11, Date(2003, 4, 5, 14, 30), "CT", {strLong.c_str()}, true);
  AddRecord(pPatient, 12, InvalidDate(), "MR", {"Head", "Neck"}, false);
  AddRecord(pPatient, 13, Date(2004, 1, 2, 9, 5), "US", {}, true);
  // Study 13 is open and still loading.
  CFxStudy* pOpen = AddStudy(pPatient, 13, Date(2004, 1, 2));
  ASSERT_NE(pOpen->GetState(), 0);
  CStudyListDlg dialog(m_pFrame.get(), -1);
  dialog.m_strOpenText = "Open";
  RunModal(dialog, [&](CStudyListDlg& d) {
    ASSERT_EQ(d.m_list.GetItemCount(), 3);
    EXPECT_EQ(Text(d, 0, 0), "02-Jan-2004 09:05AM");
    EXPECT_EQ(Text(d, 0, 1), "US");
    EXPECT_EQ(Text(d, 0, 5), " (Loading)");
    EXPECT_EQ(Text(d, 1, 0), "(unknown date)");
    EXPECT_EQ(Text(d, 1, 2), "Head Neck ");
    EXPECT_EQ(Text(d, 1, 5), " (No Images)");
    EXPECT_EQ(Text(d, 2, 0), "05-Apr-2003 02:30PM");
    EXPECT_EQ(Text(d, 2, 5), "");
    // The long procedure widens its column only to the header plus 20.
    EXPECT_EQ(d.m_list.GetColumnWidth(2), d.m_list.GetStringWidth("Procedure types") + 20);
    char szOpen[64] = {};
    d.GetDlgItemText(1027, szOpen, int(sizeof(szOpen)));
    EXPECT_STREQ(szOpen, "Open");
    // A selection shows the record's description.
    Select(d, 1);
    char szDescription[64] = {};
    d.GetDlgItemText(1114, szDescription, int(sizeof(szDescription)));
    EXPECT_STREQ(szDescription, "Study 12");
    d.EndDialog(IDCANCEL);
  });
}

TEST_F(StudyListTest, AnotherPatientChosenOpensTwoStudiesInListOrder) {
  CFxPatient* pAlpha = AddPatient("Alpha", "Ann", 1);
  AddRecord(pAlpha, 11, Date(2003, 1, 1), "CT", {}, true);
  CFxPatient* pBeta = AddPatient("Beta", "Bob", 2);
  AddRecord(pBeta, 21, Date(2003, 1, 1), "CT", {}, true);
  AddRecord(pBeta, 22, Date(2003, 2, 1), "MR", {}, true);
  AddRecord(pBeta, 23, Date(2003, 3, 1), "US", {}, true);
  ASSERT_EQ(m_pFrame->m_patients.GetCurrentIndex(), 0);
  CStudyListDlg dialog(m_pFrame.get(), -1);
  dialog.m_strOpenText = "Open";
  const INT_PTR nResult = RunModal(dialog, [&](CStudyListDlg& d) {
    EXPECT_EQ(d.m_combo.GetCount(), 2);
    EXPECT_EQ(d.m_list.GetItemCount(), 1);
    d.m_combo.SetCurSel(1);
    d.SendMessage(WM_COMMAND, MAKEWPARAM(1105, CBN_SELCHANGE), reinterpret_cast<LPARAM>(d.m_combo.m_hWnd));
    ASSERT_EQ(d.m_list.GetItemCount(), 3);
    // Items 0 and 2: records 23 and 21.
    Select(d, 2);
    Select(d, 0);
    d.SendMessage(WM_COMMAND, MAKEWPARAM(1027, BN_CLICKED), 0);
  });
  EXPECT_EQ(nResult, IDOK);
  EXPECT_EQ(m_pFrame->m_patients.GetCurrentIndex(), 1);
  EXPECT_EQ(Requested(), (std::vector<int>{23, 21}));
  // Both aimed at the same place (no desk: no tab strip).
  for (const auto& request : m_pLoader->m_arrRequests) EXPECT_EQ(request.pData, m_pLoader->m_arrRequests[0].pData);
}

TEST_F(StudyListTest, DeactivationCancels) {
  CFxPatient* pPatient = AddPatient("Alpha", "Ann", 1);
  AddRecord(pPatient, 11, Date(2003, 1, 1), "CT", {}, true);
  CStudyListDlg dialog(m_pFrame.get(), -1);
  const INT_PTR nResult = RunModal(dialog, [](CStudyListDlg& d) {
    Select(d, 0);
    d.SendMessage(WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0);
  });
  EXPECT_EQ(nResult, IDCANCEL);
  EXPECT_TRUE(Requested().empty());
}

TEST_F(StudyListTest, PatientFreedWhileTheDialogRunsOpensNothing) {
  // The patients go inside the modal loop, as an exit started by a launcher
  // would free them; the dialog's references keep patient and records alive.
  CFxPatient* pPatient = AddPatient("Alpha", "Ann", 1);
  AddRecord(pPatient, 11, Date(2003, 1, 1), "CT", {}, true);
  AddRecord(pPatient, 12, Date(2003, 2, 1), "CT", {}, true);
  CStudyListDlg dialog(m_pFrame.get(), -1);
  const INT_PTR nResult = RunModal(dialog, [&](CStudyListDlg& d) {
    Select(d, 0);
    m_pFrame->m_patients.RemoveAll();
    // The list still reads its records.
    Select(d, 1);
    char szDescription[64] = {};
    d.GetDlgItemText(1114, szDescription, int(sizeof(szDescription)));
    EXPECT_STREQ(szDescription, "Study 11");
    d.SendMessage(WM_COMMAND, MAKEWPARAM(1027, BN_CLICKED), 0);
  });
  EXPECT_EQ(nResult, IDOK);
  EXPECT_TRUE(Requested().empty());
}

TEST_F(StudyListTest, NoPatientOrNoInformationGivesAnEmptyList) {
  CStudyListDlg dialog(m_pFrame.get(), -1);
  RunModal(dialog, [](CStudyListDlg& d) {
    EXPECT_EQ(d.m_list.GetItemCount(), 0);
    EXPECT_EQ(d.m_combo.GetCount(), 0);
    d.SendMessage(WM_COMMAND, MAKEWPARAM(1027, BN_CLICKED), 0);
  });
  auto* pBare = new CFxPatient;
  m_pFrame->m_patients.Add(pBare);
  m_pFrame->m_patients.SetCurrentIndex(0);
  CStudyListDlg bare(m_pFrame.get(), -1);
  RunModal(bare, [](CStudyListDlg& d) {
    EXPECT_EQ(d.m_list.GetItemCount(), 0);
    ASSERT_EQ(d.m_combo.GetCount(), 1);
    d.EndDialog(IDCANCEL);
  });
  EXPECT_TRUE(Requested().empty());
}

}  // namespace
