// The loader plug-in: names, configuration layers, login, the loader-sync
// message and the study load without a study source.
#include "CfList.h"
#include "FxMessages.h"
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

#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

using namespace ldtest;

namespace {

// Records the requests Load hands on instead of queueing them.
class RecordingParent : public CLdPACSParent {
 public:
  RecordingParent() : CLdPACSParent("server", "Polyscope", nullptr) {}
  int LoadImageA(const char* pszFile, CGLDataArray*, int nID, int nFlags) override {
    m_calls.push_back({"image", pszFile, nID, nFlags, nullptr});
    return 1;
  }
  int LoadSeries(const char* pszName, int nID, int nParam, void* pOptions) override {
    m_calls.push_back({"series", pszName, nID, nParam, pOptions});
    return 1;
  }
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
    if (const char* p = std::getenv(pszName)) m_old = p, m_hadOld = true;
    if (pszValue) setenv(pszName, pszValue, 1);
    else unsetenv(pszName);
  }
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
  const Case cases[] = {
      {"c:\\x\\a.dcm", 1, "image"},  // kept as given: the platform resolves its case
      {".dcm", 0, nullptr},
      {".DCM.bak", 0, nullptr},
      {"", 1, "series"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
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
  auto pfnCreate = reinterpret_cast<Create>(::GetProcAddress(hModule, "CreateDataLoader"));
  ASSERT_NE(pfnCreate, nullptr);
  using Text = const char* (*)(int);
  auto pfnText = reinterpret_cast<Text>(::GetProcAddress(hModule, "misnote_get_code_as_string"));
  ASSERT_NE(pfnText, nullptr);
  EXPECT_STREQ(pfnText(0x10102), tagmill_code_text(0x10102));
  EXPECT_NE(pfnText(0x12345), nullptr);

  std::unique_ptr<CGLLoader> pLoader(pfnCreate("server", "Polyscope", nullptr));
  ASSERT_NE(dynamic_cast<CLdPACSParent*>(pLoader.get()), nullptr);
  EXPECT_STREQ(pLoader->GetPath(), "server");
  // Login without a configuration list loads nothing and answers 1.
  EXPECT_EQ(pLoader->Login("alice"), 1);
  ::FreeLibrary(hModule);
}

TEST(LoaderPlugin, ConfigurationLayers) {
  TempDir dir;
  auto WriteFile = [&](const char* name, const char* text) { std::ofstream(dir / name) << text; };
  WriteFile("Polyscope.base", "Viewer`Color={base}\nViewer`Base={1}\n");
  WriteFile("Polyscope.site", "Viewer`Color={site}\n");
  WriteFile("Polyscope.user.alice", "Viewer`Color={alice}\n");
  EnvVar sys("QOR_SYS_CONFIG_PATH", dir.Path().c_str());
  EnvVar site("QOR_SITE_CONFIG_PATH", dir.Path().c_str());
  EnvVar user("QOR_USER_CONFIG_PATH", dir.Path().c_str());

  CCfList list;
  std::unique_ptr<CGLLoader> pLoader(CreateDataLoader("server", "Polyscope", &list));
  WaitForInit(pLoader.get());
  EXPECT_STREQ(list.GetString("Viewer", nullptr, "Color", "none"), "site");
  EXPECT_STREQ(list.GetString("Viewer", nullptr, "Base", "none"), "1");
  ASSERT_NE(CLdPACSParent::GetBackend(), nullptr);

  // Names that would reach outside the folder load no layer.
  for (const char* name : {"../alice", "x/alice", "c:alice", "a\\..\\alice"}) {
    SCOPED_TRACE(name);
    const int nLevel = list.GetLevel();
    EXPECT_EQ(pLoader->Login(name), 1);
    EXPECT_EQ(list.GetLevel(), nLevel);
  }
  EXPECT_EQ(pLoader->Login("alice"), 1);
  EXPECT_STREQ(list.GetString("Viewer", nullptr, "Color", "none"), "alice");
  EXPECT_EQ(list.GetUserLevel(), list.GetLevel());

  pLoader->Terminate();
  EXPECT_EQ(CLdPACSParent::GetBackend(), nullptr);
  list.Close();
}

TEST(LoaderPlugin, UnsetConfigurationFoldersSkipTheirLayers) {
  EnvVar sys("QOR_SYS_CONFIG_PATH", nullptr);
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
  BlockingItem(HANDLE hStarted, HANDLE hGo) : m_hStarted(hStarted), m_hGo(hGo) {}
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
  HANDLE hGo = ::CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE hSync = ::CreateEvent(nullptr, FALSE, FALSE, nullptr);
  auto* pItem = new BlockingItem(hStarted, hGo);
  pLoader->Attach(pItem, TRUE);
  ASSERT_EQ(::WaitForSingleObject(hStarted, 60000), WAIT_OBJECT_0);
  ASSERT_TRUE(::PostThreadMessage(pLoader->GetThreadId(), WM_LOADERSYNC, 0, reinterpret_cast<LPARAM>(hSync)));
  // The loader is still in the request: nothing signals the event.
  EXPECT_EQ(::WaitForSingleObject(hSync, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  ::SetEvent(hGo);
  EXPECT_EQ(::WaitForSingleObject(hSync, 60000), WAIT_OBJECT_0);
  pLoader->Terminate();
  delete pItem;
  for (HANDLE h : {hStarted, hGo, hSync}) ::CloseHandle(h);
}

namespace {

struct Received {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
std::vector<Received> g_received;

LRESULT CALLBACK MainWndProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam) {
  if (nMessage >= WM_USER) {
    g_received.push_back({nMessage, wParam, lParam});
    return 0;  // WM_CREATEFOLDER: no study opened
  }
  return ::DefWindowProc(hWnd, nMessage, wParam, lParam);
}

// Keeps the requests a study load queues.
class QueueLoader : public CGLLoader {
 public:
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

TEST(StudyLoad, WithoutAStudySourceTheImageListIsUnusable) {
  ASSERT_EQ(CLdPACSParent::GetBackend(), nullptr);
  WNDCLASS wc{};
  wc.lpfnWndProc = MainWndProc;
  wc.lpszClassName = "FetchlingTestMain";
  ::RegisterClass(&wc);
  CWinApp app;
  CWnd wnd;
  wnd.m_hWnd = ::CreateWindowEx(0, "FetchlingTestMain", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  app.m_pMainWnd = &wnd;
  g_received.clear();

  QueueLoader loader;
  auto* pItem = new CLdPACSStudy(42, 5, nullptr);
  pItem->Process(&loader);  // deletes itself

  // WM_ADDSERIES (0, 1) and no folder; the end marker names the study id
  // and no study.
  bool bAddSeries = false, bCreateFolder = false;
  for (const Received& r : g_received) {
    if (r.message == WM_ADDSERIES && r.wParam == 0 && r.lParam == 1) bAddSeries = true;
    if (r.message == WM_CREATEFOLDER) bCreateFolder = true;
  }
  EXPECT_TRUE(bAddSeries);
  EXPECT_FALSE(bCreateFolder);
  ASSERT_EQ(loader.m_items.size(), 1u);
  auto* pMarker = dynamic_cast<CGLLoadData*>(loader.m_items[0]);
  ASSERT_NE(pMarker, nullptr);
  EXPECT_EQ(pMarker->GetID(), 42);
  EXPECT_EQ(pMarker->GetNotifyMode(), LD_FLAG_END_OF_STUDY);
  EXPECT_EQ(pMarker->GetDataPtr(), nullptr);
  EXPECT_STREQ(pMarker->GetFileName(), "");

  app.m_pMainWnd = nullptr;
  ::DestroyWindow(wnd.m_hWnd);
  wnd.m_hWnd = nullptr;
}
