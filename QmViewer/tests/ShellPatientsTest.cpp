// The patient caption with age and sex, the other patients' items, the
// patient menus and the selection of a patient from them.
#include "ShellTestSupport.h"

#include "framework/ControlWrappers.h"

using namespace shelltest;

// A month or year counts only once its day is reached: from 15 June 1950, an exam on 14 June 2003
// gives 52Y and one a day later 53Y. An invalid date on either side, or an exam before birth,
// gives an empty text instead of a negative age.
TEST(ShellPatientAge, FollowsDaysMonthsAndYears) {
  struct Case {
    COleDateTime birth, exam;
    const char* age;
  } const cases[] = {
      {Date(2023, 3, 10), Date(2023, 3, 25), "15D"},
      {Date(2023, 3, 10), Date(2023, 3, 10), "0D"},
      {Date(2023, 1, 10), Date(2023, 2, 24), "1M"},   // 45 days: months
      {Date(2022, 1, 20), Date(2023, 3, 10), "13M"},  // 14 months, day before the birthday
      {Date(2022, 1, 20), Date(2023, 3, 25), "14M"},
      {Date(2021, 1, 20), Date(2023, 3, 25), "2Y"},   // more than 24 months
      {Date(1950, 6, 15), Date(2003, 6, 14), "52Y"},
      {Date(1950, 6, 15), Date(2003, 6, 15), "53Y"},
      {Date(2023, 3, 25), Date(2023, 3, 10), ""},     // exam before birth
      {InvalidDate(), Date(2003, 6, 14), ""},
      {Date(1950, 6, 15), InvalidDate(), ""},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(PatientAgeText(c.birth, c.exam), c.age) << c.age;
}

// Upper and lower case letters are taken alike; U, an unknown letter and the null character all
// give an empty text, so the caption simply has no sex in it.
TEST(ShellPatientSex, NamesThreeKindsInAnyCase) {
  const std::pair<char, const char*> cases[] = {{'F', "Female"}, {'m', "Male"}, {'o', "Other"},
                                                {'U', ""},       {'x', ""},     {'\0', ""}};
  for (const auto& [chSex, pszText] : cases) EXPECT_STREQ(PatientSexText(chSex), pszText) << chSex;
}

namespace {

class ShellPatientsTest : public ShellFrameTest {
 protected:
  // Copies the frame's caption into a std::string, so that EXPECT_EQ compares the characters.
  std::string Caption() { return m_pFrame->GetToolInfo()->GetText().GetString(); }
};

}  // namespace

TEST_F(ShellPatientsTest, CaptionNamesTheCurrentPatientWithAgeAndSex) {
  struct Case {
    COleDateTime birth;
    char chSex;
    const char *pszMiddle, *pszId, *caption;
  } const cases[] = {
      {Date(1950, 6, 15), 'M', "Q", "MRN1", "Doe, John Q  ID: MRN1 52Y Male"},
      {Date(1950, 6, 15), 'U', "", "", "Doe, John 52Y "},  // the age and one blank
      {InvalidDate(), 'U', "", "", "Doe, John  "},         // two blanks
      {InvalidDate(), 'f', "", "7", "Doe, John  ID: 7  Female"},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty list, so the patient added next is the one the caption
    // describes.
    m_pFrame->m_patients.RemoveAll();
    CFxPatient* pPatient = AddPatient("Doe", "John", 1, c.birth, c.chSex, c.pszMiddle, c.pszId);
    // The age is counted up to this exam date, not to today: born 15 June 1950 and examined 14
    // June 2003 gives 52Y whenever the test runs.
    AddStudy(pPatient, 11, Date(2003, 6, 14, 9, 30));
    m_pFrame->UpdatePatientCaption();
    // The control frames the caption with a blank on each side.
    EXPECT_EQ(Caption(), " " + std::string(c.caption) + " ");
    // The same number is the id of the first entry in the patient menu, so an item's command is
    // this base plus the patient's index.
    EXPECT_EQ(m_pFrame->GetToolInfo()->GetBaseCommandId(), 32815u);
  }
}

TEST_F(ShellPatientsTest, OtherPatientsAreItemsWithTheirPrimaryStudy) {
  CFxPatient* pFirst = AddPatient("Doe", "John", 1);
  AddStudy(pFirst, 11, Date(2003, 6, 14));
  CFxPatient* pSecond = AddPatient("Roe", "Jane", 2, InvalidDate(), 'F', "M", "X9");
  CFxStudy* pPrimary = AddStudy(pSecond, 21, Date(2003, 6, 14, 21, 5), "MR");
  pPrimary->SetHeader("A");
  CStringArray arrCodes, arrNames;
  CArray<int, int> arrIds;
  // Four procedures are set, but the item text expected below ends at the third: Knee is left out.
  for (const char* pszName : {"Head", "Neck", "Spine", "Knee"}) {
    arrCodes.Add("C");
    arrNames.Add(pszName);
    arrIds.Add(1);
  }
  ASSERT_EQ(pPrimary->GetInfo()->SetProcedureXs(arrCodes, arrNames, arrIds), 1);
  // With no first name and no study, the item is the last name without a comma, followed by the
  // tab alone.
  AddPatient("Poe", "", 3);
  // The current patient is shown by the caption itself, so only the other two of the three become
  // items.
  m_pFrame->m_patients.SetCurrentIndex(0);
  m_pFrame->UpdatePatientCaption();
  CQmToolInfo* pInfo = m_pFrame->GetToolInfo();
  ASSERT_EQ(pInfo->GetItemCount(), 2);
  EXPECT_STREQ(pInfo->GetItemText(0), "Roe, Jane M\t ID: X9 14-Jun-2003 09:05 PM MR, Head, Neck, Spine");
  // The item data is the patient's index in the list, not the item's position: with patient 0
  // current, item 0 carries 1 and item 1 carries 2.
  EXPECT_EQ(pInfo->GetItemData(0), 1u);
  EXPECT_STREQ(pInfo->GetItemText(1), "Poe\t");
  EXPECT_EQ(pInfo->GetItemData(1), 2u);
}

TEST_F(ShellPatientsTest, PatientMenusReachTheFirst51Patients) {
  for (int i = 0; i < 3; i++) AddPatient("P", std::to_string(i).c_str(), i + 1);
  {
    CMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    m_pFrame->BuildPatientListMenu(menu);
    ASSERT_EQ(menu.GetMenuItemCount(), 3u);
    for (int i = 0; i < 3; i++) EXPECT_EQ(menu.GetMenuItemID(i), 32815u + UINT(i));
  }
  // Brings the list to 60 patients, nine more than the menu takes.
  for (int i = 3; i < 60; i++) AddPatient("P", std::to_string(i).c_str(), i + 1);
  CMenu menu;
  ASSERT_TRUE(menu.CreatePopupMenu());
  m_pFrame->BuildPatientListMenu(menu);
  ASSERT_EQ(menu.GetMenuItemCount(), 51u);
  // The last entry has index 50, and 32815 + 50 = 32865.
  EXPECT_EQ(menu.GetMenuItemID(50), 32865u);
  m_pFrame->UpdatePatientCaption();
  EXPECT_EQ(m_pFrame->GetToolInfo()->GetItemCount(), 50);  // 51 less the current one
}

TEST_F(ShellPatientsTest, ChoosingFromThePatientMenu) {
  AddPatient("Doe", "John", 1);
  AddPatient("Roe", "Jane", 2);
  // Any value but zero serves as a marker here: it must survive choosing the current patient and
  // be reset to 0 by a real change of patient.
  m_pFrame->m_nHeaderStudyId = 5;
  // The current patient: nothing changes, the header viewer stays.
  m_pFrame->SendMessage(WM_COMMAND, 32815, 0);
  EXPECT_EQ(m_pFrame->m_patients.GetCurrentIndex(), 0);
  EXPECT_EQ(m_pFrame->m_nHeaderStudyId, 5);
  // Another patient becomes current and the caption follows.
  m_pFrame->SendMessage(WM_COMMAND, 32816, 0);
  EXPECT_EQ(m_pFrame->m_patients.GetCurrentIndex(), 1);
  EXPECT_EQ(m_pFrame->m_nHeaderStudyId, 0);
  // Found at position 1, since position 0 is the caption's leading blank.
  EXPECT_EQ(m_pFrame->GetToolInfo()->GetText().Find("Roe, Jane"), 1);
  // An id past the list changes nothing.
  m_pFrame->SendMessage(WM_COMMAND, 32820, 0);
  // 32820 stands for index 5, while the list holds only indexes 0 and 1.
  EXPECT_EQ(m_pFrame->m_patients.GetCurrentIndex(), 1);
  EXPECT_EQ(m_pFrame->SelectPatient(-1), 1);
}
