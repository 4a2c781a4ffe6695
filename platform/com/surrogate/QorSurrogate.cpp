// QorSurrogate: hosts an in-process server for clients in other processes.
//
//   QorSurrogate {CLSID} /Embedding
//
// Loads the class's InprocServer32 module, publishes its class object on the
// desktop bus and serves calls until its clients have released every object
// and the module agrees to be unloaded (DllCanUnloadNow), checked on a timer;
// also when nothing was served for the server idle time. Its exit code is
// the code of the quit message that ended its loop (0 when it ended itself).
#include "com/Com.h"
#include "kernel/Clock.h"
#include "ui/Message.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr UINT kCheckMs = 250;

DWORD g_idleSince = 0;

void CALLBACK CheckForEnd(HWND, UINT, UINT_PTR, DWORD) {
  // Ends once its clients came and went and the module holds nothing, or
  // when nobody used it for the idle time.
  const bool idle = qor::com::RemoteReferenceCount() == 0 && qor::com::InprocServersIdle();
  if (!idle) {
    g_idleSince = GetTickCount();
    return;
  }
  if (qor::com::RemoteObjectsServed() > 0 || GetTickCount() - g_idleSince >= qor::com::ServerIdleMs())
    PostQuitMessage(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: QorSurrogate {CLSID} /Embedding\n");
    return 1;
  }
  CLSID clsid{};
  if (FAILED(CLSIDFromString(argv[1], &clsid))) {
    fprintf(stderr, "QorSurrogate: %s is not a class id\n", argv[1]);
    return 1;
  }
  CoInitialize(nullptr);
  IUnknown* factory = nullptr;
  HRESULT hr =
      CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) {
    fprintf(stderr, "QorSurrogate: class %s cannot be loaded (0x%08X)\n", argv[1], unsigned(hr));
    return 2;
  }
  DWORD cookie = 0;
  hr = CoRegisterClassObject(clsid, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
  factory->Release();
  if (FAILED(hr)) return 3;
  g_idleSince = GetTickCount();
  SetTimer(nullptr, 1, kCheckMs, CheckForEnd);
  MSG msg;
  while (GetMessage(&msg, nullptr, 0, 0)) DispatchMessage(&msg);
  CoRevokeClassObject(cookie);
  CoUninitialize();
  // A server that ends its host says how by the quit message's code.
  return static_cast<int>(msg.wParam);
}
