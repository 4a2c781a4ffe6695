// Controls hosted in windows: creation by class id and ProgID, calls by
// dispatch id, events through the parent's event sink map, and release with
// the window, also from inside an event.
#include "framework/OleControlSite.h"

#include "../../desktop/tests/BusFixture.h"
#include "kernel/Module.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// {7A4F2C10-93B1-4D6E-8C2F-1E5B7D9A3C41}
const CLSID CLSID_TestControl = {0x7A4F2C10, 0x93B1, 0x4D6E, {0x8C, 0x2F, 0x1E, 0x5B, 0x7D, 0x9A, 0x3C, 0x41}};
constexpr UINT kToolId = 5545;

class CHostWnd : public CWnd {
 public:
  void OnQuit() {
    ++m_quits;
    if (m_pDispatch) std::exchange(m_pDispatch, nullptr)->Release();
    m_tool.DestroyWindow();  // the control goes while it raises the event
  }
  void OnSaveSnapshot(short* buffer, long a, long b, short c) {
    m_snapshot = std::to_string(buffer ? buffer[0] + buffer[3] : -1) + "|" + std::to_string(a) + "|" +
                 std::to_string(b) + "|" + std::to_string(c);
    if (buffer) buffer[0] = 9;  // the buffer is the control's own
  }

  CWnd m_tool;
  IDispatch* m_pDispatch = nullptr;
  int m_quits = 0;
  std::string m_snapshot;

  DECLARE_EVENTSINK_MAP()
};

BEGIN_EVENTSINK_MAP(CHostWnd, CWnd)
ON_EVENT(CHostWnd, kToolId, 1, OnQuit, VTS_NONE)
ON_EVENT(CHostWnd, kToolId, 2, OnSaveSnapshot, VTS_PI2 VTS_I4 VTS_I4 VTS_I2)
END_EVENTSINK_MAP()

using AliveFn = int (*)();
using RegisterFn = HRESULT (*)();

class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qor::test::BusTempFolder();  // a settings store of its own
    m_library = LoadLibrary("QorTestControl");
    ASSERT_NE(m_library, nullptr);
    m_alive = reinterpret_cast<AliveFn>(reinterpret_cast<void*>(GetProcAddress(m_library, "TestControlsAlive")));
    auto reg = reinterpret_cast<RegisterFn>(reinterpret_cast<void*>(GetProcAddress(m_library, "DllRegisterServer")));
    ASSERT_TRUE(m_alive && reg);
    ASSERT_EQ(reg(), S_OK);
    ASSERT_TRUE(
        m_host.CreateEx(0, AfxRegisterWndClass(0), "Panel", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr));
  }
  void TearDown() override {
    m_host.DestroyWindow();
    auto unreg =
        reinterpret_cast<RegisterFn>(reinterpret_cast<void*>(GetProcAddress(m_library, "DllUnregisterServer")));
    if (unreg) unreg();
    FreeLibrary(m_library);
  }

  long Call(DISPID dispid, long a, long b = 0, int argc = 1) {
    VARIANT args[2];
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    args[1].vt = VT_I4;
    args[1].lVal = a;
    args[0].vt = VT_I4;
    args[0].lVal = b;
    DISPPARAMS params{argc == 2 ? args : args + 1, nullptr, UINT(argc), 0};
    VARIANT result;
    VariantInit(&result);
    EXPECT_TRUE(SUCCEEDED(
        m_host.m_pDispatch->Invoke(dispid, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr)));
    return result.vt == VT_I4 ? result.lVal : -1;
  }

  HMODULE m_library = nullptr;
  AliveFn m_alive = nullptr;
  CHostWnd m_host;
};

TEST_F(ControlTest, HostedControlIsDrivenByDispatchAndItsEventsReachTheSinkMap) {
  ASSERT_TRUE(m_host.m_tool.CreateControl(CLSID_TestControl, nullptr, WS_VISIBLE, CRect(9000, 9000, 9100, 9100),
                                          &m_host, kToolId));
  EXPECT_EQ(m_alive(), 1);
  EXPECT_EQ(m_host.GetDlgItem(kToolId), &m_host.m_tool);
  EXPECT_EQ(::GetParent(m_host.m_tool.m_hWnd), m_host.m_hWnd);
  EXPECT_TRUE(m_host.m_tool.GetStyle() & WS_CHILD);
  IUnknown* unknown = m_host.m_tool.GetControlUnknown();
  ASSERT_NE(unknown, nullptr);
  ASSERT_EQ(unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&m_host.m_pDispatch)), S_OK);
  EXPECT_EQ(Call(2, 40, 2, 2), 42);

  Call(1, 2);  // the snapshot event, with the control's buffer by reference
  EXPECT_EQ(m_host.m_snapshot, "5|640|480|16");
  Call(1, 2);
  EXPECT_EQ(m_host.m_snapshot, "13|640|480|16");  // the handler wrote through the pointer

  Call(1, 1);  // the quit event: the handler lets go of the control and destroys its window
  EXPECT_EQ(m_host.m_quits, 1);
  EXPECT_FALSE(::IsWindow(m_host.m_tool.m_hWnd));
  EXPECT_EQ(m_host.m_tool.GetControlUnknown(), nullptr);
  EXPECT_EQ(m_alive(), 0);
}

TEST_F(ControlTest, ControlByProgIdGoesWithItsWindowAndUnknownClassesFail) {
  ASSERT_TRUE(
      m_host.m_tool.CreateControl("QorTest.Control", nullptr, WS_VISIBLE, CRect(0, 0, 300, 200), &m_host, kToolId));
  EXPECT_EQ(m_alive(), 1);
  m_host.DestroyWindow();  // the parent's end takes the control's window with it
  EXPECT_EQ(m_alive(), 0);

  CHostWnd other;
  ASSERT_TRUE(
      other.CreateEx(0, AfxRegisterWndClass(0), "Panel", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr));
  const CLSID unknown{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EXPECT_FALSE(other.m_tool.CreateControl(unknown, nullptr, WS_VISIBLE, CRect(0, 0, 10, 10), &other, kToolId));
  EXPECT_FALSE(
      other.m_tool.CreateControl("QorTest.NoSuchControl", nullptr, WS_VISIBLE, CRect(0, 0, 10, 10), &other, kToolId));
  EXPECT_EQ(other.m_tool.m_hWnd, nullptr);
  EXPECT_EQ(other.GetDlgItem(kToolId), nullptr);
  other.DestroyWindow();
}

}  // namespace
