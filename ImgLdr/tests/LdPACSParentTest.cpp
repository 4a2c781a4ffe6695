// The loader plug-in: names, configuration layers, login, the loader-sync
// message and the study load without a study source.
#include "CfList.h"
#include "DiscTree.h"
#include "FxFolderInfo.h"
#include "FxMessages.h"
#include "FxPatientInfo.h"
#include "FxStudyInfo.h"
#include "GLGlobal.h"
#include "Underlay/QorBackendAbstraction.h"
#include "GLLoadData.h"
#include "LdPACSParent.h"
#include "LdPACSStudy.h"
#include "LdTestSupport.h"
#include "Tagmill.h"
#include "framework/WinApp.h"
#include "kernel/Module.h"
#include "kernel/Sync.h"
#include "ui/Message.h"
#include "ui/Window.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

using namespace ldtest;

namespace {

// Records the requests Load hands on instead of queueing them.
class RecordingParent : public CLdPACSParent {
 public:
  // The null configuration list is enough here, because the tests using this class only look at
  // how names are routed and at fixed answers.
  RecordingParent() : CLdPACSParent("server", "Polyscope", nullptr) {}
  int LoadImageA(const char* pszFile, CGLDataArray*, int nID, int nFlags) override {
    // The fourth field holds the flags for an image and the parameter for a series. An image
    // request has no options, so null is recorded for it.
    m_calls.push_back({"image", pszFile, nID, nFlags, nullptr});
    return 1;
  }
  int LoadSeries(const char* pszName, int nID, int nParam, void* pOptions) override {
    m_calls.push_back({"series", pszName, nID, nParam, pOptions});
    return 1;
  }
  // The name is copied into a string, so a recorded call stays valid after the caller's buffer is
  // gone.
  struct Call {
    std::string kind, name;
    int id, value;
    void* options;
  };
  std::vector<Call> m_calls;
};

// Sets an environment variable for the test's life (unset with null).
class EnvVar {
 public:
  EnvVar(const char* pszName, const char* pszValue) : m_name(pszName) {
    // The old value is copied before setenv runs, because the pointer from getenv may no longer be
    // valid after the environment changes. The flag keeps a variable that was set to an empty
    // string apart from one that was not set.
    if (const char* p = std::getenv(pszName)) m_old = p, m_hadOld = true;
    if (pszValue) setenv(pszName, pszValue, 1);
    else unsetenv(pszName);
  }
  // Restoring the former state keeps one test's folders from leaking into the next test in the
  // same process.
  ~EnvVar() {
    if (m_hadOld) setenv(m_name.c_str(), m_old.c_str(), 1);
    else unsetenv(m_name.c_str());
  }

 private:
  std::string m_name, m_old;
  bool m_hadOld = false;
};

// Runs an empty request through the loader: its thread has run Init.
void WaitForInit(CGLLoader* pLoader) {
  // Execute waits up to 60 seconds for the request to finish, and the caller still owns the item
  // afterwards. The assertion returns from this helper only, before the delete, and the calling
  // test goes on.
  auto* pItem = new CGLLoadItem();
  ASSERT_TRUE(pLoader->Execute(pItem, TRUE, 60000));
  delete pItem;
}

}  // namespace

TEST(LoaderPlugin, LoadNames) {
  RecordingParent loader;
  struct Case {
    const char* name;
    int result;
    const char* kind;  // null: nothing handed on
  };
  // A name that is only an extension, or that starts with one, is refused with 0. The empty name
  // is not an error: it goes on as a series load and returns 1.
  const Case cases[] = {
      {"c:\\x\\a.dcm", 1, "image"},  // kept as given: the platform resolves its case
      {".dcm", 0, nullptr},
      {".DCM.bak", 0, nullptr},
      {"", 1, "series"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one loader, so old calls are dropped first; otherwise the size check of the
    // next case would count them.
    loader.m_calls.clear();
    EXPECT_EQ(loader.Load(c.name, nullptr, 7, 0x8000000), c.result);
    if (!c.kind) {
      EXPECT_TRUE(loader.m_calls.empty());
      continue;
    }
    ASSERT_EQ(loader.m_calls.size(), 1u);
    const auto& call = loader.m_calls[0];
    EXPECT_EQ(call.kind, c.kind);
    EXPECT_EQ(call.name, c.name);
    EXPECT_EQ(call.id, 7);
    // A study load gets param 0 and no options; a file keeps its flags.
    EXPECT_EQ(call.value, call.kind == "series" ? 0 : 0x8000000);
    EXPECT_EQ(call.options, nullptr);
  }
  // These calls give fixed answers whatever the argument: each name passes the test, no role is
  // held, and the user id is -1.
  EXPECT_EQ(loader.TestName(""), 1);
  EXPECT_EQ(loader.TestName("anything"), 1);
  EXPECT_EQ(loader.HasUserThisRole("Admin"), 0);
  EXPECT_EQ(loader.GetUserId(), -1);
  EXPECT_EQ(loader.SaveSeries(nullptr, 0), 1);
}

TEST(LoaderPlugin, ExportedEntriesAreFoundByNameInTheModule) {
  HMODULE hModule = ::LoadLibrary("Fetchling.dll");
  ASSERT_NE(hModule, nullptr);
  using Create = CGLLoader* (*)(const char*, const char*, CCfList*);
  // The lookup is by plain text, so the exported name must match this string exactly. The cast
  // goes through void* because the function type returned by GetProcAddress is unrelated to the
  // real signature.
  auto pfnCreate = reinterpret_cast<Create>(reinterpret_cast<void*>(::GetProcAddress(hModule, "CreateDataLoader")));
  ASSERT_NE(pfnCreate, nullptr);
  using Text = const char* (*)(int);
  auto pfnText =
      reinterpret_cast<Text>(reinterpret_cast<void*>(::GetProcAddress(hModule, "misnote_get_code_as_string")));
  ASSERT_NE(pfnText, nullptr);
  // The exported function must agree with the directly linked one for the same code. For the
  // second code only a non-null answer is required, so a caller can print the result without a
  // check.
  EXPECT_STREQ(pfnText(0x10102), tagmill_code_text(0x10102));
  EXPECT_NE(pfnText(0x12345), nullptr);

  std::unique_ptr<CGLLoader> pLoader(pfnCreate("server", "Polyscope", nullptr));
  // The factory returns the base type; the cast checks which class was really built behind it.
  ASSERT_NE(dynamic_cast<CLdPACSParent*>(pLoader.get()), nullptr);
  EXPECT_STREQ(pLoader->GetPath(), "server");
  // Login without a configuration list loads nothing and answers 1.
  EXPECT_EQ(pLoader->Login("alice"), 1);
  ::FreeLibrary(hModule);
}

TEST(LoaderPlugin, ConfigurationLayers) {
  TempDir dir;
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // loader reads it.
  auto WriteFile = [&](const char* name, const char* text) { std::ofstream(dir / name) << text; };
  // Color is set in all three layers and Base only in the lowest. That shows both rules: a higher
  // layer replaces a value, and a value it does not set still comes from below.
  WriteFile("Polyscope.base", "Viewer`Color={base}\nViewer`Base={1}\n");
  WriteFile("Polyscope.site", "Viewer`Color={site}\n");
  WriteFile("Polyscope.user.alice", "Viewer`Color={alice}\n");
  // All three variables name the same folder, so the file name endings alone tell the layers
  // apart. They are set before the loader is created, because its thread reads the base and site
  // layers in Init.
  EnvVar sys("QOR_SYS_CONFIG_PATH", dir.Path().c_str());
  EnvVar site("QOR_SITE_CONFIG_PATH", dir.Path().c_str());
  EnvVar user("QOR_USER_CONFIG_PATH", dir.Path().c_str());

  // Declared before the loader, so the list is destroyed after it.
  CCfList list;
  std::unique_ptr<CGLLoader> pLoader(CreateDataLoader("server", "Polyscope", &list));
  WaitForInit(pLoader.get());
  // The fallback text would show up if a layer had not been loaded. Color is the site's value here
  // because no user has logged in yet.
  EXPECT_STREQ(list.GetString("Viewer", nullptr, "Color", "none"), "site");
  EXPECT_STREQ(list.GetString("Viewer", nullptr, "Base", "none"), "1");
  ASSERT_NE(CLdPACSParent::GetBackend(), nullptr);

  // Names that would reach outside the folder load no layer.
  for (const char* name : {"../alice", "x/alice", "c:alice", "a\\..\\alice"}) {
    SCOPED_TRACE(name);
    // Login answers 1 even when it loads nothing, so the unchanged level is the real proof that a
    // name was turned away.
    const int nLevel = list.GetLevel();
    EXPECT_EQ(pLoader->Login(name), 1);
    EXPECT_EQ(list.GetLevel(), nLevel);
  }
  EXPECT_EQ(pLoader->Login("alice"), 1);
  EXPECT_STREQ(list.GetString("Viewer", nullptr, "Color", "none"), "alice");
  // The user's layer is the topmost one after a login, which is why its Color wins over the
  // site's.
  EXPECT_EQ(list.GetUserLevel(), list.GetLevel());

  // The loader is stopped before the list it was given is closed. Terminate also clears the shared
  // backend pointer, which later tests rely on being null.
  pLoader->Terminate();
  EXPECT_EQ(CLdPACSParent::GetBackend(), nullptr);
  list.Close();
}

TEST(LoaderPlugin, UnsetConfigurationFoldersSkipTheirLayers) {
  EnvVar sys("QOR_SYS_CONFIG_PATH", nullptr);
  // An empty value must act like an unset one, so one variable is tested each way.
  EnvVar site("QOR_SITE_CONFIG_PATH", "");
  EnvVar user("QOR_USER_CONFIG_PATH", nullptr);
  CCfList list;
  const int nLevel = list.GetLevel();
  std::unique_ptr<CGLLoader> pLoader(CreateDataLoader("server", "Polyscope", &list));
  WaitForInit(pLoader.get());
  EXPECT_EQ(pLoader->Login("bob"), 1);
  EXPECT_EQ(list.GetLevel(), nLevel);
  EXPECT_EQ(list.GetSize(), 0);
  list.Close();
}

namespace {

// A request that runs until the test lets it go.
class BlockingItem : public CGLLoadItem {
 public:
  // The handles are borrowed: the test creates them and closes them once the loader has stopped.
  BlockingItem(HANDLE hStarted, HANDLE hGo) : m_hStarted(hStarted), m_hGo(hGo) {}
  // Runs on the loader's thread. It reports that it has started, then holds the thread until the
  // test sets the second event, and the base class finishes the request.
  int Process(CGLLoader* pLoader) override {
    ::SetEvent(m_hStarted);
    ::WaitForSingleObject(m_hGo, INFINITE);
    return CGLLoadItem::Process(pLoader);
  }

 private:
  HANDLE m_hStarted, m_hGo;
};

}  // namespace

TEST(LoaderPlugin, LoaderSyncIsSignalledOnceTheRunningRequestIsDone) {
  std::unique_ptr<CGLLoader> pLoader(CreateDataLoader("server", "Polyscope", nullptr));
  WaitForInit(pLoader.get());
  HANDLE hStarted = ::CreateEvent(nullptr, FALSE, FALSE, nullptr);
  // This event is manual-reset, so it stays set once the test releases the request. The other two
  // reset themselves after one successful wait.
  HANDLE hGo = ::CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE hSync = ::CreateEvent(nullptr, FALSE, FALSE, nullptr);
  auto* pItem = new BlockingItem(hStarted, hGo);
  pLoader->Attach(pItem, TRUE);
  // Waiting for the start puts the loader inside the request before the sync message is posted.
  // Without it an idle loader could answer the message at once, and the timeout check below would
  // fail.
  ASSERT_EQ(::WaitForSingleObject(hStarted, 60000), WAIT_OBJECT_0);
  ASSERT_TRUE(::PostThreadMessage(pLoader->GetThreadId(), WM_LOADERSYNC, 0, reinterpret_cast<LPARAM>(hSync)));
  // The loader is still in the request: nothing signals the event.
  EXPECT_EQ(::WaitForSingleObject(hSync, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  ::SetEvent(hGo);
  EXPECT_EQ(::WaitForSingleObject(hSync, 60000), WAIT_OBJECT_0);
  // The loader's thread must end before the item is deleted and the handles are closed, since it
  // uses both.
  pLoader->Terminate();
  delete pItem;
  for (HANDLE h : {hStarted, hGo, hSync}) ::CloseHandle(h);
}

namespace {

// The names and load state are copied while the message is handled, so the later checks do not
// depend on the folder still existing.
struct Received {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  std::string lastName, firstName;  // of the folder, for WM_CREATEFOLDER
  int loadState = 0;
};
// Global because a window procedure receives no pointer to the test. TestMainWindow empties it for
// each new window.
std::vector<Received> g_received;

LRESULT CALLBACK MainWndProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam) {
  if (nMessage >= WM_USER) {
    Received r{nMessage, wParam, lParam, "", "", 0};
    // The parameter is a folder pointer for this message only; for the others it is recorded as a
    // plain number.
    if (nMessage == WM_CREATEFOLDER && wParam) {
      auto* pFolder = reinterpret_cast<CFxFolderInfo*>(wParam);
      r.lastName = pFolder->GetPatientInfo()->GetLastName();
      r.firstName = pFolder->GetPatientInfo()->GetFirstName();
      r.loadState = pFolder->GetStudyInfo()->m_nLoadState;
    }
    g_received.push_back(r);
    return 0;  // WM_CREATEFOLDER: no study opened
  }
  return ::DefWindowProc(hWnd, nMessage, wParam, lParam);
}

// Keeps the requests a study load queues.
class QueueLoader : public CGLLoader {
 public:
  // The items queued here are never run, so the queue owns them and deletes them at the end.
  ~QueueLoader() override {
    for (CGLLoadItem* p : m_items) delete p;
  }
  int Attach(CGLLoadItem* pItem, BOOL) override {
    m_items.push_back(pItem);
    return 1;
  }
  std::vector<CGLLoadItem*> m_items;
};

}  // namespace

// The test thread's application with a main window that records the
// private messages and opens no study.
class TestMainWindow {
 public:
  // The window member is created before this body runs, so anything recorded during its creation
  // is dropped as well.
  TestMainWindow() { g_received.clear(); }
  // The messages sent, and then those posted (taken from the queue).
  std::vector<Received> Messages() {
    // Sent messages were recorded as they arrived; posted ones wait in the thread's queue until
    // they are pumped. Without this step a posted WM_CLOSENOSTUDIES would not be counted.
    MainWindowHost::Pump();
    return g_received;
  }

 private:
  MainWindowHost m_host{"FetchlingTestMain", MainWndProc};
};

int Count(const std::vector<Received>& messages, UINT nMessage) {
  return int(std::count_if(messages.begin(), messages.end(), [&](const Received& r) { return r.message == nMessage; }));
}

TEST(StudyLoad, WithoutAStudySourceTheImageListIsUnusable) {
  // The backend is shared by the whole process, so this holds only if earlier tests terminated
  // their loaders.
  ASSERT_EQ(CLdPACSParent::GetBackend(), nullptr);
  TestMainWindow main;
  QueueLoader loader;
  // Must come from new, as Process deletes it; the pointer is not to be used after that call.
  auto* pItem = new CLdPACSStudy(42, 5, nullptr);
  pItem->Process(&loader);  // deletes itself

  // WM_ADDSERIES (0, 1) and no folder; the end marker names the study id
  // and no study.
  const auto messages = main.Messages();
  EXPECT_EQ(Count(messages, WM_CREATEFOLDER), 0);
  ASSERT_EQ(Count(messages, WM_ADDSERIES), 1);
  for (const Received& r : messages) {
    if (r.message != WM_ADDSERIES) continue;
    EXPECT_EQ(r.wParam, 0u);
    EXPECT_EQ(r.lParam, 1);
  }
  ASSERT_EQ(loader.m_items.size(), 1u);
  auto* pMarker = dynamic_cast<CGLLoadData*>(loader.m_items[0]);
  ASSERT_NE(pMarker, nullptr);
  EXPECT_EQ(pMarker->GetID(), 42);
  EXPECT_EQ(pMarker->GetNotifyMode(), LD_FLAG_END_OF_STUDY);
  EXPECT_EQ(pMarker->GetDataPtr(), nullptr);
  EXPECT_STREQ(pMarker->GetFileName(), "");
}

TEST(StudyLoad, FailurePathsAgainstMessagesAndEndMarker) {
  DiscTree disc;
  disc.WriteRecordStudy("A/STUDY71", 71, 501, "MRN501", 3);
  disc.WriteRecordStudy("B/STUDY72", 72, 502, "MRN502", 0);
  std::unique_ptr<CGLLoader> pParent(CreateDataLoader("server", "Polyscope", nullptr));
  WaitForInit(pParent.get());
  ASSERT_NE(CLdPACSParent::GetBackend(), nullptr);
  // Points the backend at the disc's folder. It comes after the wait for Init, which is what
  // creates the backend.
  CQorBackendAbstraction::setSession(disc.Root().c_str(), nullptr, nullptr);

  struct Case {
    const char* name;
    int id;
    int createFolder;      // WM_CREATEFOLDER sent
    int addSeries;         // WM_ADDSERIES (0, 1) sent
    int closeNoStudies;    // WM_CLOSENOSTUDIES posted
    const char* lastName;  // of the last folder requested
    const char* firstName;
  };
  // The window procedure answers 0 to each folder request, so study 71 is asked for twice and then
  // given up with a posted close message. Study 72 fails earlier, at its image list, so no folder
  // is requested and there are no names to compare.
  const Case cases[] = {
      // The main window opens no study: a second request for the archived copy.
      {"no study opened", 71, 2, 0, 1, "Archived Sample", "Pat"},
      // No such study: its record does not convert.
      {"study record", 99, 1, 0, 0, "Failed", "Study"},
      // A study without images: the image list is unusable.
      {"empty image list", 72, 0, 1, 0, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new window and queue for each case start the message and marker counts from zero.
    TestMainWindow main;
    QueueLoader loader;
    (new CLdPACSStudy(c.id, 0, nullptr))->Process(&loader);
    const auto messages = main.Messages();
    EXPECT_EQ(Count(messages, WM_CREATEFOLDER), c.createFolder);
    EXPECT_EQ(Count(messages, WM_ADDSERIES), c.addSeries);
    EXPECT_EQ(Count(messages, WM_CLOSENOSTUDIES), c.closeNoStudies);
    if (c.lastName) {
      // The search runs from the back, so for study 71 it finds the second request, the one for
      // the archived copy.
      const Received& last = *std::find_if(messages.rbegin(), messages.rend(),
                                           [](const Received& r) { return r.message == WM_CREATEFOLDER; });
      EXPECT_EQ(last.lastName, c.lastName);
      EXPECT_EQ(last.firstName, c.firstName);
      EXPECT_EQ(last.loadState, CFxStudyInfo::LOAD_GIVEN_UP);
    }
    // One end marker, without a study (none was opened), last in the queue.
    ASSERT_EQ(loader.m_items.size(), 1u);
    auto* pMarker = dynamic_cast<CGLLoadData*>(loader.m_items[0]);
    ASSERT_NE(pMarker, nullptr);
    // The marker carries the study id even when the load failed, so the receiver can tell which
    // load has ended.
    EXPECT_EQ(pMarker->GetID(), c.id);
    EXPECT_EQ(pMarker->GetNotifyMode(), LD_FLAG_END_OF_STUDY);
    EXPECT_EQ(pMarker->GetDataPtr(), nullptr);
  }
  pParent->Terminate();
}

TEST(StudyLoad, RecordConversions) {
  DiscTree disc;
  disc.WriteRecordStudy("A/STUDY81", 81, 601, "MRN601", 2);
  std::unique_ptr<CGLLoader> pParent(CreateDataLoader("server", "Polyscope", nullptr));
  WaitForInit(pParent.get());
  CQorBackendAbstraction::setSession(disc.Root().c_str(), nullptr, nullptr);
  CString strStudy, strPatient;
  // The backend hands out records as text; the conversions below turn that text into objects, so
  // this checks both halves together.
  ASSERT_EQ(CLdPACSParent::GetBackend()->GetStudyInfo(81, strStudy), 1);
  ASSERT_EQ(CLdPACSParent::GetBackend()->GetPatientInfoForStudy(81, strPatient), 1);

  CFxStudyInfo study;
  ASSERT_EQ(ConvertStudyRecord(&study, &strStudy), 1);
  EXPECT_EQ(study.GetFormalID(), 81);
  EXPECT_EQ(study.GetSeriesInfo().GetSize(), 2);
  CFxPatientInfo patient;
  ASSERT_EQ(ConvertPatientRecord(&patient, &strPatient), 1);
  EXPECT_EQ(patient.GetFormalID(), 601);
  EXPECT_STREQ(patient.GetMedicalID(), "MRN601");
  EXPECT_STREQ(patient.GetLastName(), "Sample");

  CString strNothing;
  // A null text and an empty text both give 0. The study was filled above, so the 0 does not come
  // from an unused target.
  EXPECT_EQ(ConvertStudyRecord(&study, nullptr), 0);
  EXPECT_EQ(ConvertStudyRecord(&study, &strNothing), 0);
  EXPECT_EQ(ConvertPatientRecord(&patient, &strNothing), 0);
  EXPECT_EQ(ConvertSeriesRecord(nullptr, nullptr), 0);
  pParent->Terminate();
}

TEST(StudyLoad, ProceduresKeepTheFirstAndListByCode) {
  // Each procedure is a name, a code and an id, each closed by a bar, with a comma after the
  // entry. The blanks around MR and before Knee left are there to check that values are trimmed.
  CString strText =
      "BEGIN_STUDY_INFO \r\nPrivateID=5;\r\nModality= MR ;\r\nPACSStatus=REPORTED;\r\n"
      "Procedures= Knee left |b|11|,Hip|A|22|,;\r\nEND_STUDY_INFO \r\n";
  CFxStudyInfo study;
  ASSERT_EQ(ConvertStudyRecord(&study, &strText), 1);
  // The single procedure is the first in the text, while the lists are ordered by code. Knee left
  // (b) is therefore the study's procedure, yet Hip (A) stands at index 0 of all three lists.
  EXPECT_STREQ(study.GetProcedure(), "Knee left");
  EXPECT_STREQ(study.GetModality(), "MR");
  EXPECT_EQ(study.GetStatus(), CFxStudyInfo::STATUS_REPORTED);
  ASSERT_EQ(study.GetProcedureCodes().GetSize(), 2);
  EXPECT_STREQ(study.GetProcedureCodes()[0], "A");
  EXPECT_STREQ(study.GetProcedures()[0], "Hip");
  EXPECT_EQ(study.GetProcedureIDs()[0], 22);
  EXPECT_STREQ(study.GetProcedureCodes()[1], "b");
  EXPECT_EQ(study.GetProcedureIDs()[1], 11);
  // A second conversion appends to the lists.
  ASSERT_EQ(ConvertStudyRecord(&study, &strText), 1);
  // Two entries from each conversion make 4; the lists are not emptied first, so a caller who
  // reuses a study gets duplicates.
  EXPECT_EQ(study.GetProcedureCodes().GetSize(), 4);
}

TEST(StudyLoad, PatientStudiesFilteredAndSortedByExamDate) {
  DiscTree disc;
  // Writes one study folder: the small file that names its id and the record itself. A null date
  // leaves the ExamDate line out altogether.
  auto Study = [&](int nID, const char* pszStatus, const char* pszDate) {
    const std::string id = std::to_string(nID);
    disc.Write("S" + id + "/baginfo.txt", "STUDY_ID = " + id + ";\r\n");
    std::string text = "BEGIN_STUDY_INFO \r\nPrivateID=" + id + ";\r\nPACSStatus=" + pszStatus + ";\r\n";
    if (pszDate) text += std::string("ExamDate=") + pszDate + ";\r\n";
    disc.Write("S" + id + "/StudyInfo.txt", text + "END_STUDY_INFO \r\n");
  };
  // The dates run against the ids, so sorting by id would be noticed: study 3 is from 2001 and
  // study 2 from 2003, and 3 must come first.
  Study(1, "SCHEDULED", "2002 Jan 01 10:00");
  Study(2, "PERFORMED", "2003 Jan 01 10:00");
  Study(3, "REPORTED", "2001 Jan 01 10:00");
  Study(4, "PERFORMED", nullptr);
  Study(5, "LIVE", "2000 Jan 01 10:00");
  std::unique_ptr<CGLLoader> pParent(CreateDataLoader("server", "Polyscope", nullptr));
  WaitForInit(pParent.get());
  CQorBackendAbstraction::setSession(disc.Root().c_str(), nullptr, nullptr);

  // The patient's text holds only study ids. The conversion gets the studies' own records through
  // the backend, so the session must be set before it runs. Id 77 has no folder on the disc.
  CString strPatient =
      "BEGIN_PATIENT_INFO \r\nPrivateID=9;\r\nLastName=Roe;\r\nStudyPrivateIDs=1,2,3,4,5,77,;\r\nEND_PATIENT_INFO \r\n";
  CFxPatientInfo patient;
  ASSERT_EQ(ConvertPatientRecord(&patient, &strPatient), 1);
  // The text has no gender entry, so this is the default.
  EXPECT_EQ(patient.GetGender(), 'O');
  // Scheduled, live and unknown (77, default status) studies are dropped;
  // the undated one comes first.
  ASSERT_EQ(patient.GetStudies().GetSize(), 3);
  EXPECT_EQ(patient.GetStudies()[0]->GetFormalID(), 4);
  EXPECT_EQ(patient.GetStudies()[1]->GetFormalID(), 3);
  EXPECT_EQ(patient.GetStudies()[2]->GetFormalID(), 2);
  pParent->Terminate();
}

namespace {

// A request that sends a message to the main window, as a study load does.
class SendingItem : public CGLLoadItem {
 public:
  // The send blocks the loader's thread until the main window's thread has handled the message.
  // The request cannot finish while that thread waits without serving messages.
  int Process(CGLLoader* pLoader) override {
    CGLGlobal::SendMessageMainWnd(WM_ADDSERIES, 0, 1);
    return CGLLoadItem::Process(pLoader);
  }
};

}  // namespace

TEST(LoaderPlugin, LoaderSyncWhileTheLoaderSendsToTheWaiter) {
  // The window belongs to the test's thread, so this thread is the one that must answer the
  // loader's send.
  TestMainWindow main;
  std::unique_ptr<CGLLoader> pLoader(CreateDataLoader("server", "Polyscope", nullptr));
  WaitForInit(pLoader.get());
  HANDLE hSync = ::CreateEvent(nullptr, FALSE, FALSE, nullptr);
  auto* pItem = new SendingItem();
  pLoader->Attach(pItem, TRUE);
  // Posted without waiting for the request to start: whether the send comes before or during the
  // wait below, the event must still be set in the end.
  ASSERT_TRUE(::PostThreadMessage(pLoader->GetThreadId(), WM_LOADERSYNC, 0, reinterpret_cast<LPARAM>(hSync)));
  // The closer waits for the event and serves what is sent to it meanwhile;
  // the request's send must be answered for the loader to reach Idle.
  DWORD dwResult;
  do {
    // With one handle, a result of WAIT_OBJECT_0 + 1 means that a sent message has arrived, so the
    // loop serves it and waits again. WAIT_OBJECT_0 means the event is set, and a timeout also
    // ends the loop. A plain wait on the event would deadlock, each thread waiting for the other.
    dwResult = ::MsgWaitForMultipleObjects(1, &hSync, FALSE, 60000, QS_SENDMESSAGE);
    MSG msg;
    ::PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);  // serves sent messages
  } while (dwResult == WAIT_OBJECT_0 + 1);
  EXPECT_EQ(dwResult, WAIT_OBJECT_0);
  // Exactly one message shows that the send really reached the window during the wait and was not
  // dropped.
  EXPECT_EQ(Count(main.Messages(), WM_ADDSERIES), 1);
  // The item is deleted only after the loader's thread has stopped, since Attach leaves it with
  // the test.
  pLoader->Terminate();
  delete pItem;
  ::CloseHandle(hSync);
}
