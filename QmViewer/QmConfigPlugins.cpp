// CQmConfig: binding the image loader and the display driver by name.
#include "QmConfig.h"

#include "CfList.h"
#include "ErHandler.h"
#include "GLGlobal.h"
#include "GLLoadItem.h"
#include "GLLoader.h"
#include "GLMonitor.h"
#include "framework/Dialog.h"
#include "gdi/Gdi.h"
#include "kernel/Errors.h"
#include "kernel/Module.h"
#include "ui/Message.h"
#include "ui/Paint.h"
#include "ui/System.h"
#include "ui/Window.h"

#include <vector>

namespace {

using CreateDataLoaderFn = CGLLoader* (*)(const char*, const char*, CCfList*);
using DriverTypeFn = int (*)(HDC, void*);
using BoardNameFn = int (*)(HDC, const char**);
using ScreenFn = int (*)(HDC, int, POINT*);
using CreateMonitorFn = int (*)(HDC, int, CGLMonitor**);

// The format must hold exactly one %s, which receives the text.
void LogLine(const char* pszFormat, const CString& strText) {
  CErHandler::PrintTextEx("QmConfig", __LINE__, "");
  CErHandler::PrintText(pszFormat, static_cast<const char*>(strText));
}

// The HRESULT of the last system error: a positive code becomes 0x8007xxxx.
DWORD LastErrorResult() {
  const DWORD dwError = GetLastError();
  // Error 126 (0x7E) becomes 0x8007007E. Zero and codes with the top bit set are not positive as
  // an int and pass unchanged.
  return int(dwError) > 0 ? (0x80070000u | (dwError & 0xFFFFu)) : dwError;
}

CString ResultText(DWORD hr) {
  CString strText(qor::kernel::SystemErrorText(hr).c_str());
  // The second try undoes the wrapping of LastErrorResult: 0x8007007E is looked up again as 126.
  if (strText.IsEmpty()) strText = qor::kernel::SystemErrorText(hr & 0xFFFFu).c_str();
  if (!strText.IsEmpty()) return strText;
  // In this range the number above 0x80040200 is shown, so 0x80040205 reads as error #5.
  if (hr >= 0x80040201u && hr <= 0x8004FFFFu) strText.Format("IDispatch error #%d", int(hr - 0x80040200u));
  else strText.Format("Unknown error 0x%0lX", static_cast<unsigned long>(hr));
  return strText;
}

// The board name and screen offset of a board type, when the driver names
// no board.
void BoardOfType(int nType, CString& strName, DWORD& dwOffset) {
  // The name chosen here is also the node under which ApplyMonitorKeys looks for "Offset" and
  // "Size", so changing one changes which keys apply. An "Offset" key still overrides the value
  // set here.
  switch (nType) {
    case 2: strName = "Md2", dwOffset = 0x200000; break;
    case 4: strName = "Md4", dwOffset = 0x3D0000; break;
    case 5: strName = "Md5", dwOffset = 0x800000; break;
    case 1368: strName = "Md5/PCX", dwOffset = 0x800000; break;
    default: strName = "Default", dwOffset = 0; break;
  }
}

// An empty request that frees itself once the loader thread reached it.
class CQmReadyItem : public CGLLoadItem {
 public:
  // The item must come from new, and nobody may touch it once Process has run. The result is kept
  // in a local because the object is gone before the return.
  int Process(CGLLoader* pLoader) override {
    const int nResult = CGLLoadItem::Process(pLoader);
    delete this;
    return nResult;
  }
};

}  // namespace

CGLLoader* CQmConfig::AttachLoader(const char* pszLibrary, const char* pszEntry) {
  // Null names become empty strings, so the calls and log lines below get valid text.
  const CString strLibrary(pszLibrary ? pszLibrary : "");
  const CString strEntry(pszEntry ? pszEntry : "");
  HMODULE hModule = ::LoadLibrary(strLibrary);
  CErHandler::PrintTextEx("QmConfig", __LINE__, "");
  CErHandler::PrintText("Attach image loader %s, handle %lx", static_cast<const char*>(strLibrary),
                        static_cast<unsigned long>(reinterpret_cast<uintptr_t>(hModule)));
  if (!hModule) {
    const DWORD hr = LastErrorResult();
    CString strText;
    strText.Format("Could not find image loader DLL %s", static_cast<const char*>(strLibrary));
    AfxMessageBox(strText, MB_ABORTRETRYIGNORE);
    CErHandler::PrintTextEx("QmConfig", __LINE__, "");
    CErHandler::PrintText("Cannot load module %s, error %#x (%s)\r\n", static_cast<const char*>(strLibrary),
                          static_cast<unsigned>(hr), static_cast<const char*>(ResultText(hr)));
    ::PostQuitMessage(-1);
    return nullptr;
  }
  // Nothing checks the signature at run time: the export must match CreateDataLoaderFn exactly.
  auto pfnCreate = reinterpret_cast<CreateDataLoaderFn>(reinterpret_cast<void*>(::GetProcAddress(hModule, strEntry)));
  if (!pfnCreate) {
    CString strText;
    strText.Format("Could not find entry function %s in image loader DLL %s", static_cast<const char*>(strEntry),
                   static_cast<const char*>(strLibrary));
    LogLine("%s", strText);
    AfxMessageBox(strText, MB_ABORTRETRYIGNORE);
    ::PostQuitMessage(-1);
    return nullptr;
  }
  const CString strServer = GetString("System`Server", nullptr, "Name", "study:server");
  // The loader receives the address of this object's own store, not a copy, so the configuration
  // has to outlive the loader.
  CGLLoader* pLoader = pfnCreate(strServer, "Polyscope", &m_List);
  if (!pLoader) return nullptr;
  CGLGlobal::Get()->AddLoader(pLoader);
  // The loader's own start-up (configuration levels, DICOM library) runs
  // first on its thread; an empty item behind it tells when it is done.
  if (!pLoader->Execute(new CQmReadyItem(), TRUE, DWORD(m_nLoaderTimeout))) {
    // A time-out is not fatal: the loader stays registered and is returned, though its
    // configuration levels may not have reached the store yet.
    LogLine("Timeout waiting for image loader %s to initilize ", strLibrary);
    AfxMessageBox("Timeout waiting for image loader to initilize", MB_OK);
  }
  return pLoader;
}

// The driver's functions that were found (each may be missing).
struct CQmConfig::DisplayDriver {
  DriverTypeFn pfnDriverType = nullptr;
  DriverTypeFn pfnBoardType = nullptr;
  BoardNameFn pfnBoardName = nullptr;
  DriverTypeFn pfnNumScreens = nullptr;
  ScreenFn pfnPlacement = nullptr;
  ScreenFn pfnDimensions = nullptr;
  CreateMonitorFn pfnCreateMonitor = nullptr;

  template <class Fn>
  static void Find(HMODULE hModule, const char* pszName, const char* pszLabel, Fn& pfn) {
    pfn = reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(hModule, pszName)));
    if (pfn) return;
    // The error code is read before anything is logged, since later calls could replace it.
    const CString strError = CErHandler::GetErrorMessage(GetLastError());
    CErHandler::PrintTextEx("QmConfig", __LINE__, "");
    CErHandler::PrintText("%s: %s", pszLabel, static_cast<const char*>(strError));
  }

  void QueryBoard(HDC hDC, DisplayBoard& board) const;

  // Without a library all pointers stay null. QueryBoard then reports type 0, the name "Default"
  // and no screens, which leads to the plain Windows monitors unless a "Count" key is set.
  explicit DisplayDriver(HMODULE hModule) {
    if (!hModule) return;
    // The first text is the exported name to look up; the second appears only in the log.
    Find(hModule, "DGetDriverType", "GetDriverType", pfnDriverType);
    Find(hModule, "DGetBoardType", "GetBoardType", pfnBoardType);
    Find(hModule, "DGetBoardName", "GetBoardName", pfnBoardName);
    Find(hModule, "DGetNumScreens", "GetNumScreens", pfnNumScreens);
    Find(hModule, "DGetScreenPlacement", "GetScreenPlacement", pfnPlacement);
    Find(hModule, "DGetScreenDimensions", "GetScreenDimensions", pfnDimensions);
    Find(hModule, "DCreateMonitor", "CreateMonitor", pfnCreateMonitor);
  }
};

// Steps of EnumMonitors: what the driver says of its board (name, type,
// screen offset, screen count), each call logged.
void CQmConfig::DisplayDriver::QueryBoard(HDC hDC, DisplayBoard& board) const {
  // 16-bit results are read from the low 16 bits of the out-values.
  DWORD dwDriverType = 0, dwBoardType = 0, dwScreens = 0;
  if (pfnDriverType) {
    const int nCode = pfnDriverType(hDC, &dwDriverType);
    CErHandler::PrintTextEx("QmConfig", __LINE__, "");
    CErHandler::PrintText("Get driver type %d, code %d", int(dwDriverType & 0xFFFF), nCode);
  }
  if (pfnBoardType) {
    const int nCode = pfnBoardType(hDC, &dwBoardType);
    CErHandler::PrintTextEx("QmConfig", __LINE__, "");
    CErHandler::PrintText("Get board type %d, code %d", int(dwBoardType & 0xFFFF), nCode);
  }
  // Only the low half counts: 0x00010558 gives 0x0558, which is type 1368. A missing function
  // leaves 0.
  board.nType = int(dwBoardType & 0xFFFF);
  if (pfnBoardName) {
    const char* pszBoard = nullptr;
    const int nCode = pfnBoardName(hDC, &pszBoard);
    CErHandler::PrintTextEx("QmConfig", __LINE__, "");
    CErHandler::PrintText("Get board info %s, code %d, ", pszBoard ? pszBoard : "", nCode);
    board.strName = pszBoard ? pszBoard : "";
  }
  // When the driver names its board, the table is skipped and the offset stays 0 until an "Offset"
  // key sets it.
  if (board.strName.IsEmpty()) BoardOfType(board.nType, board.strName, board.dwOffset);
  if (pfnNumScreens) {
    const int nCode = pfnNumScreens(hDC, &dwScreens);
    CErHandler::PrintTextEx("QmConfig", __LINE__, "");
    CErHandler::PrintText("Get monitor count, code %d", nCode);
  }
  board.nCount = int(dwScreens & 0xFFFF);
}

// Works in layers: the desktop supplies depth and size, the driver describes its board, the
// configuration overrides both, and the resulting count decides who makes the monitors.
void CQmConfig::EnumMonitors() {
  HWND hDesktop = ::GetDesktopWindow();
  HDC hDC = ::GetDC(hDesktop);
  RECT rectDesktop{};
  ::GetWindowRect(hDesktop, &rectDesktop);
  const int nDesktopWidth = rectDesktop.right - rectDesktop.left;
  const int nDesktopHeight = rectDesktop.bottom - rectDesktop.top;
  m_nScreenBits = m_pfnScreenBits(hDC);
  // Exactly 8 bits counts as "B&W"; other depths, 16 and 32 among them, are "RGB". The text
  // becomes a node name for the colour keys.
  m_strMonitorType = m_nScreenBits == 8 ? "B&W" : "RGB";
  m_nLogPixelsY = ::GetDeviceCaps(hDC, LOGPIXELSY);

  const CString strComputer = GetComputerNameA();
  const CString strDriver = GetString("System`Monitor", strComputer, "Driver", "Screenwise.DLL");
  HMODULE hDriver = ::LoadLibrary(strDriver);
  if (hDriver) {
    CErHandler::PrintTextEx("QmConfig", __LINE__, "");
    CErHandler::PrintText("Load Video Driver %s for machine %s ", static_cast<const char*>(strDriver),
                          static_cast<const char*>(strComputer));
  }
  DisplayDriver driver(hDriver);
  DisplayBoard board;
  driver.QueryBoard(hDC, board);
  // Holds the size of the whole desktop, and stays so even when a "Count" key splits that desktop
  // among several monitors.
  m_strMonitorInfo.Format("%dx%d", nDesktopWidth, nDesktopHeight);
  board.size = CSize(nDesktopWidth, nDesktopHeight);
  // Has to follow QueryBoard, whose board name it uses for lookups and whose values it overrides.
  ApplyMonitorKeys(driver, board);
  CErHandler::PrintTextEx("QmConfig", __LINE__, "");
  CErHandler::PrintText("Found video board %s (type %d), %s", static_cast<const char*>(board.strName), board.nType,
                        static_cast<const char*>(m_strMonitorType));
  CErHandler::PrintTextEx("QmConfig", __LINE__, "");
  CErHandler::PrintText("Found %d monitor(s), Screen offset %d (%x)", board.nCount, int(board.dwOffset),
                        unsigned(board.dwOffset));
  if (board.nCount > 0) AddBoardMonitors(driver, hDC, board);
  else AddWindowsMonitors();
  ::ReleaseDC(hDesktop, hDC);
  // The driver stays loaded: the monitors it made run its code.
}

// The configuration's say: "Offset" and "Size" per board name, "Count" per
// computer (which also leaves placement and dimensions to the viewer and
// splits the desktop's width).
void CQmConfig::ApplyMonitorKeys(DisplayDriver& driver, DisplayBoard& board) {
  const int nOffset = GetIndex("System`Monitor", board.strName, "Offset", -1);
  // The default of -1 marks a missing key, so a configured offset of 0 is still honoured.
  if (nOffset >= 0) board.dwOffset = DWORD(nOffset);
  const int nConfigured = GetIndex("System`Monitor", GetComputerNameA(), "Count", -1);
  if (nConfigured > 0) {
    board.nCount = nConfigured;
    // With both functions cleared, AddBoardMonitors sets the monitors side by side using the size
    // computed next.
    driver.pfnPlacement = nullptr;
    driver.pfnDimensions = nullptr;
    // A desktop of 3840 by 1080 with a count of 2 gives 1920 by 1080 each; the division drops any
    // remainder.
    board.size.cx /= nConfigured;
  }
  const CSize sizeMonitor = GetSize("System`Monitor", board.strName, "Size", CSize(0, 0));
  // Read last, so a configured size wins over the split width. Both numbers must be nonzero,
  // otherwise the key is ignored.
  if (sizeMonitor.cx != 0 && sizeMonitor.cy != 0) board.size = sizeMonitor;
}

// One monitor per screen of the board, side by side from the left unless
// the driver places them; the first that cannot be made ends the list.
void CQmConfig::AddBoardMonitors(const DisplayDriver& driver, HDC hDC, const DisplayBoard& board) {
  CGLGlobal* pGlobal = CGLGlobal::Get();
  int x = 0, y = 0;
  for (int nIndex = 0; nIndex < board.nCount; nIndex++) {
    CGLMonitor* pMonitor = nullptr;
    if (driver.pfnCreateMonitor) {
      const int nCode = driver.pfnCreateMonitor(hDC, nIndex, &pMonitor);
      CErHandler::PrintTextEx("QmConfig", __LINE__, "");
      CErHandler::PrintText("Create monitor %d, code %d", nIndex, nCode);
    } else {
      pMonitor = new CGLMonitor(nIndex, board.strName);
    }
    if (!pMonitor) {
      CErHandler::PrintTextEx("QmConfig", __LINE__, "");
      CErHandler::PrintText("Failed to create monitor object");
      // Monitors added before the failure stay registered.
      break;
    }
    // Both start with usable values, so a driver without placement or dimension functions still
    // yields a full rectangle.
    POINT place{x, y}, size{board.size.cx, board.size.cy};
    if (driver.pfnPlacement) driver.pfnPlacement(hDC, nIndex, &place);
    if (driver.pfnDimensions) driver.pfnDimensions(hDC, nIndex, &size);
    x = place.x;
    y = place.y;
    pMonitor->SetRect(CRect(x, y, x + size.x, y + size.y), CSize(0, 0));
    // The first monitor gets 0. With a board offset of 0x200000 and a width of 1024 the second
    // gets 2097152 - 1024 = 2096128. The arithmetic is unsigned: with a board offset of 0 the
    // second gets 0xFFFFFC00, which is -1024 modulo 2^32.
    pMonitor->SetOffset(DWORD(nIndex) * (board.dwOffset - DWORD(size.x)));
    // Moves on only when the driver does not place the monitors: widths of 1920 give left edges 0,
    // 1920, 3840.
    if (!driver.pfnPlacement) x += size.x;
    pGlobal->AddMonitor(pMonitor);
  }
}

namespace {

BOOL CALLBACK CollectMonitor(HMONITOR hMonitor, HDC, LPRECT, LPARAM lParam) {
  MONITORINFO info{};
  // GetMonitorInfo needs the structure's size filled in beforehand, or it fails.
  info.cbSize = sizeof(info);
  if (::GetMonitorInfo(hMonitor, &info)) {
    auto& arrRects = *reinterpret_cast<std::vector<CRect>*>(lParam);
    const CRect rect(info.rcMonitor);
    // Inserting at the front gives the primary display index 0; the others keep the order in which
    // they were reported.
    if (info.dwFlags & MONITORINFOF_PRIMARY) arrRects.insert(arrRects.begin(), rect);
    else arrRects.push_back(rect);
  }
  // Keeps the enumeration going even when one display could not be queried.
  return TRUE;
}

}  // namespace

// Without a board: one plain monitor per display, the primary first.
void CQmConfig::AddWindowsMonitors() {
  std::vector<CRect> arrRects;
  ::EnumDisplayMonitors(nullptr, nullptr, &CollectMonitor, reinterpret_cast<LPARAM>(&arrRects));
  // If no display was collected, the whole desktop stands in, so at least one monitor is
  // registered.
  if (arrRects.empty()) {
    RECT rect{};
    ::GetWindowRect(::GetDesktopWindow(), &rect);
    arrRects.emplace_back(rect);
  }
  CGLGlobal* pGlobal = CGLGlobal::Get();
  for (size_t i = 0; i < arrRects.size(); i++) {
    auto* pMonitor = new CGLMonitor(int(i), "Windows Monitor");
    pMonitor->SetRect(arrRects[i], CSize(0, 0));
    pGlobal->AddMonitor(pMonitor);
  }
}
