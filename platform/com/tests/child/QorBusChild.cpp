// A child program for the bus and COM tests: a hidden top-level window that
// takes a few messages from other processes, a local COM server with one
// dispatch class, and ways to hang or die on request.
//
//   QorBusChild serve <class suffix> [send time-out ms [descriptor limit]]
//                                      window + class object, until WM_CLOSE
//   QorBusChild sleepy <pid file>      writes its pid and sleeps (never publishes)
//   QorBusChild half-reply             a bus socket that answers every request
//                                      with half a frame and then stays silent
//   QorBusChild /Embedding             class object only, ends with its last client
//   QorBusChild client <ProgID>        creates an object of a running server, then dies
//   QorBusChild check-folder           exit 0 when the bus runs, 3 when it is off
#include "BusChildProtocol.h"
#include "com/Atl.h"
#include "desktop/Desktop.h"
#include "kernel/Thread.h"
#include "ui/Message.h"
#include "ui/Window.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// {6E0C1F52-3B8D-4C55-9A41-2D7B9C0E5A11}
const CLSID CLSID_BusChild = {0x6E0C1F52, 0x3B8D, 0x4C55, {0x9A, 0x41, 0x2D, 0x7B, 0x9C, 0x0E, 0x5A, 0x11}};
const IID IID_IBusChild = {0x6E0C1F53, 0x3B8D, 0x4C55, {0x9A, 0x41, 0x2D, 0x7B, 0x9C, 0x0E, 0x5A, 0x11}};

using namespace qor::test;
constexpr UINT WM_POSTED = WM_USER + 120;

CComModule g_module;
HWND g_window = nullptr;
DWORD g_mainThread = 0;
int g_undeclaredRuns = 0;
int g_postedRuns = 0;
int g_openRuns = 0;
volatile sig_atomic_t g_resume = 0;
int g_liveObjects = 0;
LPARAM g_lastZeroed = -1;
std::string g_lastCall;

// Destroys this thread's COM call windows, as a careless piece of the
// program could; the count destroyed.
LRESULT DestroyCallWindows() {
  struct Found {
    std::vector<HWND> windows;
  } found;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND h, LPARAM p) -> BOOL {
        char cls[64] = {};
        GetClassName(h, cls, sizeof(cls));
        if (std::string(cls) == "QorComServerWindow") reinterpret_cast<Found*>(p)->windows.push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  LRESULT destroyed = 0;
  for (HWND h : found.windows) destroyed += DestroyWindow(h) ? 1 : 0;
  return destroyed;
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_COPYDATA: {
      auto* cds = reinterpret_cast<COPYDATASTRUCT*>(lParam);
      const char* data = static_cast<const char*>(cds->lpData);
      if (!data || data[cds->cbData] != 0) return -1;  // the uncounted zero must follow
      return cds->dwData == 2 ? CopyDataHash(data, cds->cbData) : TRUE;
    }
    case WM_OPENSTUDY: return ++g_openRuns, LRESULT(wParam * 2);
    case WM_COUNTOPENS: return g_openRuns;
    case WM_STALL:
      while (!g_resume) usleep(5000);  // the signal may reach another thread
      g_resume = 0;
      return 1;
    case WM_UNDECLARED: return ++g_undeclaredRuns;
    case WM_COUNTRUNS: return g_undeclaredRuns;
    case WM_RENAME: SetWindowText(hwnd, "Bus Child renamed"); return 1;
    case WM_HANG:
      for (;;) pause();
    case WM_DIE: _exit(5);
    case WM_CALLBACK: return SendMessage(reinterpret_cast<HWND>(wParam), WM_ECHO, 7, lParam) + 1;
    case WM_POSTED: ++g_postedRuns; return 0;
    case WM_ZEROEDLPARAM: g_lastZeroed = lParam; return lParam + 1;
    case WM_KEPTLPARAM: return lParam;
    case WM_LASTZEROED: return g_lastZeroed;
    case WM_DESTROYCALLWINDOWS: return DestroyCallWindows();
    case WM_CLOSE:
      DestroyWindow(hwnd);
      PostQuitMessage(0);
      return 0;
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

std::string Text(const VARIANT& v) { return v.bstrVal ? std::string(v.bstrVal) : std::string("(null)"); }

class BusChild final : public IDispatchImpl {
 public:
  BusChild() : IDispatchImpl(&g_module, IID_IBusChild) {
    ++g_liveObjects;
    AddMember({1,
               "LoadStudyWithPrivateID",
               DISPATCH_METHOD,
               {VT_I4, VT_BSTR, VT_BSTR, VT_BSTR},
               [](const std::vector<VARIANT>& a, VARIANT* result) {
                 g_lastCall = std::to_string(a[0].lVal) + "|" + Text(a[1]) + "|" + Text(a[2]) + "|" + Text(a[3]) +
                              (GetCurrentThreadId() == g_mainThread ? "|main" : "|other");
                 if (g_window) PostMessage(g_window, WM_POSTED, 0, 0);
                 result->vt = VT_I4;
                 result->lVal = g_postedRuns;  // the post has not run yet
                 return S_OK;
               }});
    AddMember({2, "Fail", DISPATCH_METHOD, {}, [this](const std::vector<VARIANT>&, VARIANT*) {
                 return Error("Study source unavailable");
               }});
    AddMember({3, "State", DISPATCH_PROPERTYGET, {}, [](const std::vector<VARIANT>&, VARIANT* result) {
                 const std::string s = g_lastCall + "|posted=" + std::to_string(g_postedRuns);
                 result->vt = VT_BSTR;
                 result->bstrVal = SysAllocString(s.c_str());
                 return S_OK;
               }});
    AddMember({4, "Hang", DISPATCH_METHOD, {}, [](const std::vector<VARIANT>&, VARIANT*) -> HRESULT {
                 for (;;) pause();
               }});
    AddMember({5, "Die", DISPATCH_METHOD, {}, [](const std::vector<VARIANT>&, VARIANT*) -> HRESULT { _exit(6); }});
    AddMember({6, "LiveObjects", DISPATCH_PROPERTYGET, {}, [](const std::vector<VARIANT>&, VARIANT* result) {
                 result->vt = VT_I4;
                 result->lVal = g_liveObjects;
                 return S_OK;
               }});
    AddMember({7, "ProcessId", DISPATCH_PROPERTYGET, {}, [](const std::vector<VARIANT>&, VARIANT* result) {
                 result->vt = VT_I4;
                 result->lVal = LONG(getpid());
                 return S_OK;
               }});
  }

 private:
  ~BusChild() override { --g_liveObjects; }
};

HRESULT CreateBusChild(REFIID riid, void** ppv) { return AtlCreateObject<BusChild>(riid, ppv); }

_ATL_OBJMAP_ENTRY g_objects[] = {{&CLSID_BusChild, CreateBusChild, nullptr, 0}, {nullptr, nullptr, nullptr, 0}};

const _ATL_REGMAP_ENTRY g_registry[] = {
    {"QorTest.BusChild.1", "", "QorTest BusChild Class", false},
    {"QorTest.BusChild.1\\CLSID", "", "{6E0C1F52-3B8D-4C55-9A41-2D7B9C0E5A11}", false},
    {"QorTest.BusChild", "", "QorTest BusChild Class", false},
    {"QorTest.BusChild\\CLSID", "", "{6E0C1F52-3B8D-4C55-9A41-2D7B9C0E5A11}", false},
    {"QorTest.BusChild\\CurVer", "", "QorTest.BusChild.1", false},
    {"CLSID", nullptr, nullptr, true},
    {"CLSID\\{6E0C1F52-3B8D-4C55-9A41-2D7B9C0E5A11}", "", "QorTest BusChild Class", false, true},
    {"CLSID\\{6E0C1F52-3B8D-4C55-9A41-2D7B9C0E5A11}\\ProgID", "", "QorTest.BusChild.1", false},
    {nullptr, nullptr, nullptr, false}};

int Serve(const char* suffix, bool embedding) {
  g_mainThread = GetCurrentThreadId();
  CoInitialize(nullptr);
  g_module.Init(g_objects, nullptr, g_registry);
  if (!embedding) {
    g_module.RegisterServer();
    WNDCLASS wc{};
    wc.lpfnWndProc = WindowProc;
    const std::string cls = std::string("QorBusChildWindow:") + suffix;
    wc.lpszClassName = cls.c_str();
    RegisterClass(&wc);
    g_window = CreateWindowEx(0, cls.c_str(), "Bus Child", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                              nullptr, nullptr);
    for (UINT m : {WM_OPENSTUDY, WM_COUNTRUNS, WM_RENAME, WM_HANG, WM_DIE, WM_CALLBACK, WM_KEPTLPARAM, WM_LASTZEROED,
                   WM_STALL, WM_COUNTOPENS, WM_DESTROYCALLWINDOWS})
      qor::desktop::AcceptForeignMessage(g_window, m);
    qor::desktop::AcceptForeignMessage(g_window, WM_ZEROEDLPARAM, qor::desktop::ForeignLParam::Zero);
  } else {
    g_module.SetQuitOnLastUnlock(true);  // ends when its clients' last object goes
  }
  if (FAILED(g_module.RegisterClassObjects(CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE))) return 2;
  printf("ready %d\n", int(getpid()));
  fflush(stdout);
  MSG msg;
  while (GetMessage(&msg, nullptr, 0, 0)) DispatchMessage(&msg);
  g_module.RevokeClassObjects();
  return 0;
}

}  // namespace

// Listens on this process's bus socket without the bus: each request gets
// the header of a 100-byte reply and 3 bytes of it, and nothing more.
int HalfReply() {
  // The bus itself never starts here: its socket would answer first.
  const char* xdg = getenv("XDG_RUNTIME_DIR");
  if (!xdg) return 2;
  const std::string path = std::string(xdg) + "/qor/" + std::to_string(getpid()) + ".sock";
  const std::string building = path + ".new";
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, building.c_str(), building.size() + 1);
  unlink(building.c_str());
  // Published listening, so that nobody finds it before it accepts.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd, 8) != 0 ||
      rename(building.c_str(), path.c_str()) != 0)
    return 2;
  printf("ready %d\n", int(getpid()));
  fflush(stdout);
  for (;;) {
    const int conn = accept(fd, nullptr, nullptr);
    if (conn < 0) continue;
    std::thread([conn] {
      char request[64];
      while (recv(conn, request, sizeof(request), 0) > 0) {
        const char half[] = {100, 0, 0, 0, 0, 1, 2};
        send(conn, half, sizeof(half), MSG_NOSIGNAL);
      }
      close(conn);
    }).detach();
  }
}

int main(int argc, char** argv) {
  signal(SIGUSR1, [](int) { g_resume = 1; });
  if (argc >= 2 && std::strcmp(argv[1], "check-folder") == 0) return qor::desktop::Start() ? 0 : 3;
  if (argc >= 2 && std::strcmp(argv[1], "half-reply") == 0) return HalfReply();
  if (argc >= 3 && std::strcmp(argv[1], "sleepy") == 0) {
    // A server too slow to publish in time: writes its pid, then sleeps.
    if (FILE* f = fopen(argv[2], "w")) {
      fprintf(f, "%d\n", int(getpid()));
      fclose(f);
    }
    sleep(60);
    return 0;
  }
  if (argc >= 4 && std::strcmp(argv[1], "serve") == 0) qor::desktop::SetSendTimeout(DWORD(atoi(argv[3])));
  if (argc >= 5 && std::strcmp(argv[1], "serve") == 0) {
    const rlim_t limit = rlim_t(atoi(argv[4]));
    rlimit nofile{limit, limit};
    setrlimit(RLIMIT_NOFILE, &nofile);
  }
  if (argc >= 2 && std::strcmp(argv[argc - 1], "/Embedding") == 0) return Serve("", true);
  if (argc >= 3 && std::strcmp(argv[1], "serve") == 0) return Serve(argv[2], false);
  if (argc >= 3 && std::strcmp(argv[1], "client") == 0) {
    CLSID clsid{};
    IDispatch* object = nullptr;
    if (FAILED(CLSIDFromProgID(argv[2], &clsid)) ||
        FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, reinterpret_cast<void**>(&object))))
      return 2;
    printf("holding\n");
    fflush(stdout);
    _exit(0);  // dies holding its reference
  }
  return 1;
}
