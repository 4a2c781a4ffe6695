// How another process asks the viewer for a study: the copied-data request
// text and the COM object's methods, each on a main window of this process,
// and the command-line switches of the COM server.
#include "QmViewerApp.h"
#include "QorQmViewer.h"
#include "ShellTestSupport.h"
#include "StudyOpenRequest.h"

#include "Underlay/QorBackendAbstraction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The study source's session, read and reset.
class SessionPeek : public CQorBackendAbstraction {
 public:
  // Joins the three texts with bars, so that one comparison covers the whole session and an empty
  // part still shows: "D:\Studies||" is a URL with an empty id and an empty login.
  static std::string Text() {
    return std::string(static_cast<const char*>(m_sSessionURL)) + "|" + static_cast<const char*>(m_sSessionID) + "|" +
           static_cast<const char*>(m_sSessionLoginID);
  }
  // The mark is not empty on purpose: a text that was set to "" can then be told from one that was
  // never written.
  static void Reset(const char* pszMark = "untouched") {
    m_sSessionURL = pszMark;
    m_sSessionID = pszMark;
    m_sSessionLoginID = pszMark;
  }
};

// What Text() gives after Reset() with its default mark; the two must be changed together.
constexpr const char* kUntouched = "untouched|untouched|untouched";

// The study ids of the WM_OPENSTUDY messages queued for the window, with
// their lParam (which must be 0).
std::vector<std::pair<WPARAM, LPARAM>> OpenRequests(const std::vector<MSG>& queued, HWND hWnd) {
  // The queue's order is kept, and messages for other windows or of other kinds, such as the
  // status text, are left out.
  std::vector<std::pair<WPARAM, LPARAM>> found;
  for (const MSG& msg : queued)
    if (msg.hwnd == hWnd && msg.message == WM_OPENSTUDY) found.emplace_back(msg.wParam, msg.lParam);
  return found;
}

// Each test starts with an emptied queue and a marked session, so whatever it finds afterwards
// comes from its own requests.
class ViewerRequestTest : public shelltest::ShellFrameTest {
 protected:
  void SetUp() override {
    ShellFrameTest::SetUp();
    // Drops what creating the frame has queued. The tests expect exact numbers of messages, and
    // leftovers would be counted with them.
    TakeQueued();
    SessionPeek::Reset();
  }
  HWND Frame() const { return m_pFrame->m_hWnd; }
  std::string Pane0() const { return static_cast<const char*>(m_pFrame->m_wndStatusBar.GetPaneText(0)); }
  LRESULT SendText(const std::string& strText) {
    // The size leaves out the closing zero, so the receiver is told only of the text's own bytes,
    // and a zero inside the text is sent along like any other byte.
    COPYDATASTRUCT data{7, DWORD(strText.size()), const_cast<char*>(strText.data())};
    // SendMessage returns only after the window has answered, so the structure and the text need
    // to live no longer than this call.
    return ::SendMessage(Frame(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
  }
};

}  // namespace

// Lines of a request and what is read from them (0: no id).
TEST(StudyOpenRequestText, ReadsKeysValuesAndLinesAsTheSendersWriteThem) {
  // "SessionURL=" is 11 characters, so the line is 200 long without its newline.
  const std::string strLong = "SessionURL=" + std::string(200 - 11, 'u') + "\n";
  const struct {
    std::string strText;
    int nId;
    const char* pszURL;  // null: no URL read
  } table[] = {
      {"StudyPrivateID=42\r\nSessionURL=D:\\Studies\r\nSessionLoginID=\r\n", 42, "D:\\Studies"},
      {"StudyPrivateID = 42\n", 42, nullptr},
      {"StudyPrivateID  42\n", 42, nullptr},
      {" StudyPrivateID=42\n", 0, nullptr},
      {"studyprivateid=42\n", 0, nullptr},
      {"#StudyPrivateID=1\nStudyPrivateID=2\n", 2, nullptr},
      {";x=1\nStudyPrivateID=3\n", 3, nullptr},
      {"Study#PrivateID=1\nStudyPrivateID=4\n", 4, nullptr},
      {"StudyPrivateID=abc\nStudyPrivateID=7\n", 7, nullptr},
      {"StudyPrivateID=12ab\n", 12, nullptr},
      {"StudyPrivateID=-9\n", -9, nullptr},
      {"StudyPrivateID=8\nStudyPrivateID=9\n", 8, nullptr},
      {"\nStudyPrivateID=5\n", 0, nullptr},
      {"SessionURL=X\n\nStudyPrivateID=5\n", 0, "X"},
      {"SessionURL=X\r\n\r\nStudyPrivateID=5\r\n", 5, "X"},
      {"StudyPrivateID=5", 0, nullptr},
      {"StudyPrivateID=5\nSessionURL=A b=c\td\n", 5, "A b=c"},
      {"StudyPrivateID=5\nSessionURL= =  A\n", 5, "A"},
      {"StudyPrivateID=5\nSessionURL=\nSessionURL=second\n", 5, "second"},
      {"StudyPrivateID=2147483647\n", 2147483647, nullptr},
      {"StudyPrivateID=-2147483648\n", -2147483647 - 1, nullptr},
      // Past the signed 32-bit range: the line is invalid, never a wrapped id.
      {"StudyPrivateID=2147483648\nStudyPrivateID=6\n", 6, nullptr},
      {"StudyPrivateID=4294967338\n", 0, nullptr},
      {"StudyPrivateID\n", 0, nullptr},
      {"StudyPrivateID=\n", 0, nullptr},
  };
  // Both readers run on every row. The rows fix these rules: a key starts its line and matches in
  // case, '#' and ';' lines are passed over, the first usable value wins, and a line without its
  // newline is not read. A bare "\n" line ends the reading, while "\r\n" alone does not: the same
  // id after a blank line gives 0 in one row and 5 in the other.
  for (const auto& row : table) {
    SCOPED_TRACE(row.strText);
    int nId = 0;
    EXPECT_EQ(FindRequestNumber(row.strText.c_str(), "StudyPrivateID", &nId), row.nId != 0 ? 1 : 0);
    EXPECT_EQ(nId, row.nId);
    // A start value no row contains, so that a URL that is not found, or is empty, shows as an
    // untouched string.
    CString strURL = "none";
    EXPECT_EQ(FindRequestText(row.strText.c_str(), "SessionURL", &strURL), row.pszURL ? 1 : 0);
    EXPECT_STREQ(strURL, row.pszURL ? row.pszURL : "none");
  }
  // A line of 200 characters is read on its first 128 only; the next line
  // is read whole.
  const std::string strLongFirst = strLong + "StudyPrivateID=1\n";
  CString strURL;
  ASSERT_EQ(FindRequestText(strLongFirst.c_str(), "SessionURL", &strURL), 1);
  // 128 characters less the 11 of the key leave 117 of the 189 u's. The other 72 characters of the
  // line are dropped and do not disturb the line that follows.
  EXPECT_EQ(strURL, CString(std::string(128 - 11, 'u').c_str()));
  int nId = 0;
  EXPECT_EQ(FindRequestNumber(strLongFirst.c_str(), "StudyPrivateID", &nId), 1);
  EXPECT_EQ(nId, 1);
  // A value that is not there leaves the number alone.
  int nKept = 77;
  EXPECT_EQ(FindRequestNumber("SessionURL=x\n", "StudyPrivateID", &nKept), 0);
  EXPECT_EQ(nKept, 77);
  EXPECT_EQ(FindRequestNumber(nullptr, "StudyPrivateID", &nKept), 0);
}

TEST_F(ViewerRequestTest, TakenRequestSetsTheSessionAndPostsTheOpenAfterTheAnswer) {
  EXPECT_EQ(SendText("StudyPrivateID=42\r\nSessionURL=D:\\Studies\r\nSessionLoginID=\r\n"), TRUE);
  EXPECT_EQ(SessionPeek::Text(), "D:\\Studies||");
  // Read before the queue is taken: the copied-data path sets the status text within the call,
  // whereas the COM object below only queues it.
  EXPECT_EQ(Pane0(), "OPEN StudyID=42");
  // No message loop runs in the test, so the posted open is still waiting here; the sender has its
  // answer before the study is opened.
  const auto opens = OpenRequests(TakeQueued(), Frame());
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0], std::make_pair(WPARAM(42), LPARAM(0)));

  // Without session texts the session stays as it is.
  SessionPeek::Reset();
  EXPECT_EQ(SendText("StudyPrivateID=43\n"), TRUE);
  EXPECT_EQ(SessionPeek::Text(), kUntouched);
  EXPECT_EQ(OpenRequests(TakeQueued(), Frame()).size(), 1u);
}

TEST_F(ViewerRequestTest, RefusedRequestsChangeNothing) {
  std::string strZeroFirst("StudyPrivateID=5\n");
  // The zero replaces the 'd' of the key while the size stays 17, so the text read as a C string
  // is only "Stu".
  strZeroFirst[3] = '\0';
  std::string strBinary;
  // 37 is odd, so every 256 steps produce each byte value once, zeros and newlines included. The
  // bytes are the same in every run, which keeps a failure repeatable.
  for (int i = 0; i < 4096; i++) strBinary += char((i * 37 + 11) & 0xFF);
  const std::string strBig(1u << 20, 'x');
  // Each line is 21 bytes and the loop stops within 40 of the limit, so the text stays just under
  // 1 MiB. All its lines are readable, but none has an id.
  std::string strBigLines;
  while (strBigLines.size() < (1u << 20) - 40) strBigLines += "SessionURL=somewhere\n";
  // Every row lacks a usable id: it is 0, missing, on an unfinished line, or lost in bytes that
  // form no request.
  const std::string table[] = {
      "StudyPrivateID=0\nSessionURL=X\n",
      "SessionURL=X\nSessionLoginID=reader\n",
      "StudyPrivateID=5",
      strZeroFirst,
      strBinary,
      strBig,
      strBigLines,
  };
  const std::string strPane = Pane0();
  for (const std::string& strText : table) {
    // Cut to 40 characters, so that a failure does not print a megabyte.
    SCOPED_TRACE(strText.substr(0, 40));
    EXPECT_EQ(SendText(strText), FALSE);
    // Some rows carry a readable SessionURL. The id therefore has to be settled before any session
    // text is stored.
    EXPECT_EQ(SessionPeek::Text(), kUntouched);
    EXPECT_TRUE(OpenRequests(TakeQueued(), Frame()).empty());
    EXPECT_EQ(Pane0(), strPane);
  }
  // No structure, no bytes, no data.
  EXPECT_EQ(::SendMessage(Frame(), WM_COPYDATA, 0, 0), FALSE);
  // The bytes behind the pointer are a good request, but a size of 0 says there are none, and the
  // size decides.
  COPYDATASTRUCT empty{0, 0, const_cast<char*>("StudyPrivateID=5\n")};
  EXPECT_EQ(::SendMessage(Frame(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&empty)), FALSE);
  // The opposite case: 17 bytes are announced, the length of the request above, with no pointer to
  // them.
  COPYDATASTRUCT nodata{0, 17, nullptr};
  EXPECT_EQ(::SendMessage(Frame(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&nodata)), FALSE);
  EXPECT_TRUE(OpenRequests(TakeQueued(), Frame()).empty());
}

TEST_F(ViewerRequestTest, ComObjectPostsTheOpenAndAnswersTheCurrentStudy) {
  IQorQmViewer* pViewer = nullptr;
  ASSERT_EQ(CQorQmViewer::Create(IID_IQorQmViewer, reinterpret_cast<void**>(&pViewer)), S_OK);
  BSTR bstrURL = SysAllocString("/disc");
  BSTR bstrLogin = SysAllocString("reader");
  // The arguments are the study id, the session's URL, its id and its login; the null stands for
  // the session id.
  EXPECT_EQ(pViewer->LoadStudyWithPrivateID(1001, bstrURL, nullptr, bstrLogin), S_OK);
  // A null text is no change: the session id stays.
  EXPECT_EQ(SessionPeek::Text(), "/disc|untouched|reader");
  // Nothing is done before the call returns: the status text (a copy the
  // window frees), then the open request wait in the queue.
  const auto queued = TakeQueued();
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0].message, UINT(WM_STATUSBARTEXT));
  // lParam is a pointer to text and stays valid only until the message is delivered to the frame
  // below, which frees it. It has to be read before that.
  EXPECT_STREQ(reinterpret_cast<const char*>(queued[0].lParam), "OPEN StudyID=1001");
  EXPECT_EQ(queued[1].hwnd, Frame());
  EXPECT_EQ(queued[1].message, UINT(WM_OPENSTUDY));
  EXPECT_EQ(std::make_pair(queued[1].wParam, queued[1].lParam), std::make_pair(WPARAM(1001), LPARAM(0)));
  ::SendMessage(Frame(), WM_STATUSBARTEXT, queued[0].wParam, queued[0].lParam);
  EXPECT_EQ(Pane0(), "OPEN StudyID=1001");

  // Not implemented, and nothing touched.
  SessionPeek::Reset();
  EXPECT_EQ(pViewer->LoadStudyWithUniqueID(bstrURL, bstrURL, bstrURL, bstrURL), E_NOTIMPL);
  EXPECT_EQ(SessionPeek::Text(), kUntouched);
  EXPECT_TRUE(TakeQueued().empty());

  // Starts at a value that is no expected answer, so that the -1 below must have been written by
  // the call.
  LONG nId = 5;
  EXPECT_EQ(pViewer->GetCurrentStudyPrivateID(&nId), S_OK);
  // No patient has been added in this test, and -1 is the answer for no current study.
  EXPECT_EQ(nId, -1);
  EXPECT_EQ(pViewer->GetCurrentStudyPrivateID(nullptr), E_POINTER);

  // By dispatch id, as every caller from another process comes.
  VARIANT result;
  VariantInit(&result);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // Dispatch id 3 is the current study's query. Its number comes back in the result variant here,
  // not through a pointer argument.
  EXPECT_EQ(pViewer->Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, -1);
  VARIANT wrong[4];
  for (VARIANT& v : wrong) VariantInit(&v);
  // With four arguments the first one sits at index 3, and that index is also what nArgErr must
  // report. The 99 shows that it was written.
  wrong[3].vt = VT_DISPATCH;  // the id: last in rgvarg order is the first argument
  DISPPARAMS bad{wrong, nullptr, 4, 0};
  UINT nArgErr = 99;
  EXPECT_EQ(pViewer->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &bad, nullptr, nullptr, &nArgErr), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(nArgErr, 3u);
  // Two arguments where the method takes four: the count is refused as such, with its own error
  // code.
  DISPPARAMS few{wrong, nullptr, 2, 0};
  EXPECT_EQ(pViewer->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &few, nullptr, nullptr, nullptr), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(pViewer->Invoke(4, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
  EXPECT_TRUE(TakeQueued().empty());

  ISupportErrorInfo* pInfo = nullptr;
  ASSERT_EQ(pViewer->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&pInfo)), S_OK);
  EXPECT_EQ(pInfo->InterfaceSupportsErrorInfo(IID_IQorQmViewer), S_OK);
  EXPECT_EQ(pInfo->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
  pInfo->Release();

  // Without a main window every call fails.
  m_app.m_pMainWnd = nullptr;
  nId = 5;
  EXPECT_EQ(pViewer->GetCurrentStudyPrivateID(&nId), E_FAIL);
  // The failing call still writes its output: the 5 has become 0, so a caller never reads its old
  // number as a study.
  EXPECT_EQ(nId, 0);
  SessionPeek::Reset();
  EXPECT_EQ(pViewer->LoadStudyWithPrivateID(7, bstrURL, nullptr, nullptr), E_FAIL);
  // The window is looked for before the session is touched, so a failed call leaves no half-made
  // change.
  EXPECT_EQ(SessionPeek::Text(), kUntouched);
  // Put back before the fixture is torn down.
  m_app.m_pMainWnd = m_pFrame.get();
  EXPECT_TRUE(TakeQueued().empty());

  // The caller owns these strings and frees them after the last call that is given them.
  SysFreeString(bstrURL);
  SysFreeString(bstrLogin);
  pViewer->Release();
}

TEST(ViewerSwitches, OnlyTheWholeRestOfTheLineIsASwitch) {
  const struct {
    const char* pszLine;
    EViewerSwitch eSwitch;
  } table[] = {
      {"/opt/disc/Viewer/Lumiscope /Tarsel", EViewerSwitch::Tarsel},
      {"/opt/disc/Viewer/Lumiscope -tARSEL", EViewerSwitch::Tarsel},
      {"/opt/disc/Viewer/Lumiscope /Tarsel /RegServer", EViewerSwitch::RegServer},
      {"/opt/disc/Viewer/Lumiscope /RegServer /Tarsel", EViewerSwitch::Tarsel},
      {"/opt/disc/Viewer/Lumiscope /Tarsel x", EViewerSwitch::None},
      {"/opt/disc-one/Viewer/Lumiscope -regserver", EViewerSwitch::RegServer},
      {"/opt/disc/Viewer-2/Lumiscope /UNREGSERVER", EViewerSwitch::UnregServer},
      {"\"/opt/my disc/Lumiscope\" -UnregServer", EViewerSwitch::UnregServer},
      {"/opt/disc/Viewer/Lumiscope", EViewerSwitch::None},
      {"/opt/disc/Tarsel", EViewerSwitch::Tarsel},
      {"", EViewerSwitch::None},
      {nullptr, EViewerSwitch::None},
  };
  // Each '/' or '-' starts a new try, and all that follows it must be the switch, in any case.
  // With "/Tarsel /RegServer" the rest "Tarsel /RegServer" fails and the next try, "RegServer",
  // matches. Dashes and slashes in the path only cost failed tries.
  for (const auto& row : table) {
    SCOPED_TRACE(row.pszLine ? row.pszLine : "(null)");
    EXPECT_EQ(FindViewerSwitch(row.pszLine), row.eSwitch);
  }
  // The result points behind the first separator found, not at it, so a caller can compare the
  // switch directly or search on from there.
  EXPECT_STREQ(FindOneOf("a-b/c", "/-"), "b/c");
  EXPECT_EQ(FindOneOf("abc", "/-"), nullptr);
  EXPECT_EQ(FindOneOf(nullptr, "/-"), nullptr);
  EXPECT_TRUE(InstallAtlRuntime("ATL.DLL"));
  EXPECT_TRUE(IsRegistrarAvailable());
  EXPECT_TRUE(IsWindowsNT());
}
