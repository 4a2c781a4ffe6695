#include "GLGlobal.h"

#include <atomic>

#include "GLCache.h"
#include "GLConfig.h"
#include "GLLoader.h"
#include "GLMonitor.h"
#include "GLRegion.h"
#include "GLSync.h"
#include "GLTimer.h"
#include "framework/WinApp.h"
#include "kernel/Clock.h"
#include "kernel/Process.h"
#include "kernel/Thread.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#ifndef SB_SETTEXT
#define SB_SETTEXT (WM_USER + 1)  // status bar: wParam the pane, lParam the text
#endif

CWinApp* CGLGlobal::ms_pApp = nullptr;
CWnd* CGLGlobal::ms_pwndStatusBar = nullptr;
BOOL CGLGlobal::ms_bIsStatusBarVisible = FALSE;

namespace {

// Set once the engine is closed at exit: data let go after that (by other
// libraries' static objects or threads still running) leaves it alone.
std::atomic<bool> s_bGlobalGone{false};

// The window's client rectangle in screen coordinates.
CRect ScreenClientRect(HWND hWnd) {
  CRect rect;
  ::GetClientRect(hWnd, &rect);
  POINT topLeft{rect.left, rect.top};
  ::ClientToScreen(hWnd, &topLeft);
  rect.OffsetRect(topLeft.x - rect.left, topLeft.y - rect.top);
  return rect;
}

bool AcceptsDropAt(CWnd* pWnd, CPoint point) {
  if (!pWnd || !::IsWindow(pWnd->m_hWnd) || !::IsWindowEnabled(pWnd->m_hWnd)) return false;
  CRect rect;
  ::GetWindowRect(pWnd->m_hWnd, &rect);
  return rect.PtInRect(point);
}

}  // namespace

CGLGlobal* CGLGlobal::Get() {
  // Never destroyed: whatever lets go of data while the process exits, on
  // any thread, still finds a live (closed) engine object.
  static CGLGlobal* const s_pGlobal = new CGLGlobal;
  return s_pGlobal;
}

namespace {

// Made when the library is loaded; closes the engine when the library's
// static objects go at exit.
struct CEngineAtExit {
  CEngineAtExit() { CGLGlobal::Get(); }
  ~CEngineAtExit() {
    CGLGlobal::Get()->Close();
    s_bGlobalGone = true;
  }
  CEngineAtExit(const CEngineAtExit&) = delete;
  CEngineAtExit& operator=(const CEngineAtExit&) = delete;
} s_engineAtExit;

}  // namespace

CGLGlobal::CGLGlobal() {
  // A link record lives as long as its regions hold it: the list takes no
  // reference, and keeps its slots so that a record's index stays its own.
  m_arrLinks.UseReference(FALSE);
}

bool CGLGlobal::IsGone() { return s_bGlobalGone; }

CGLGlobal::~CGLGlobal() { Close(); }

// ---------------------------------------------------------------------------
// Main window and status bar

HWND CGLGlobal::GetMainHWND() {
  ms_pApp = AfxGetApp();
  if (!ms_pApp) return nullptr;
  CWnd* pMainWnd = AfxGetMainWnd();
  if (!pMainWnd || !::IsWindow(pMainWnd->m_hWnd)) return nullptr;
  return pMainWnd->m_hWnd;
}

LRESULT CGLGlobal::SendMessageMainWnd(UINT nMessage, WPARAM wParam, LPARAM lParam) {
  HWND hMain = GetMainHWND();
  return hMain ? ::SendMessage(hMain, nMessage, wParam, lParam) : 0;
}

BOOL CGLGlobal::PostMessageMainWnd(UINT nMessage, WPARAM wParam, LPARAM lParam) {
  HWND hMain = GetMainHWND();
  return hMain ? ::PostMessage(hMain, nMessage, wParam, lParam) : FALSE;
}

DWORD CGLGlobal::GetMainThreadID() {
  ms_pApp = AfxGetApp();
  return ms_pApp ? ms_pApp->m_nThreadID : 0;
}

int CGLGlobal::SetStatusBarText(int nPane, const char* pszText) {
  if (!GetMainHWND() || !ms_pwndStatusBar || !::IsWindow(ms_pwndStatusBar->m_hWnd) || !ms_bIsStatusBarVisible) return 0;
  if (GetCurrentThreadId() != GetMainThreadID()) return PostStatusBarText(nPane, pszText);
  return static_cast<int>(::SendMessage(ms_pwndStatusBar->m_hWnd, SB_SETTEXT, static_cast<WPARAM>(nPane),
                                        reinterpret_cast<LPARAM>(pszText)));
}

int CGLGlobal::PostStatusBarText(int nPane, const char* pszText) {
  HWND hMain = GetMainHWND();
  if (!hMain) return 0;
  char* pszCopy = pszText && *pszText ? strdup(pszText) : nullptr;
  const BOOL bPosted =
      ::PostMessage(hMain, WM_STATUSBARTEXT, static_cast<WPARAM>(nPane), reinterpret_cast<LPARAM>(pszCopy));
  // Nobody will free a copy that was never delivered.
  if (!bPosted) free(pszCopy);
  return bPosted;
}

int CGLGlobal::FreeUndeliveredStatusTexts() {
  int nFreed = 0;
  MSG msg{};
  while (::PeekMessage(&msg, nullptr, WM_STATUSBARTEXT, WM_STATUSBARTEXT, PM_REMOVE)) {
    free(reinterpret_cast<char*>(msg.lParam));
    ++nFreed;
  }
  return nFreed;
}

// ---------------------------------------------------------------------------
// Engine life

int CGLGlobal::Init() {
  if (!m_pCache) {
    auto* pCache = new CGLCache;
    pCache->Attach(nullptr);
    m_pCache = pCache;
  }
  if (!m_pTimer) {
    auto* pTimer = new CGLTimer;
    pTimer->Attach();
    m_pTimer = pTimer;
  }
  SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);
  CWinThread* pThread = AfxGetThread();
  if (pThread && pThread->m_nThreadID == GetCurrentThreadId())
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
  m_pCache.load()->StartCache();
  return 1;
}

int CGLGlobal::Start() {
  if (!m_pTimer) return 0;
  m_pTimer.load()->Start(33);
  if (CGLCache* pCache = m_pCache) pCache->RetireSwap();
  return 1;
}

void CGLGlobal::Close() {
  // The timer's thread ends while the timer is still the engine's: a
  // synchroniser that goes during its last rounds (a cine step may take its
  // stack's last reference with it) still leaves its list.
  if (CGLTimer* pTimer = m_pTimer.load()) {
    const int bEnded = pTimer->Terminate();
    // A thread left running owns its timer and deletes it when it leaves.
    if (m_pTimer.exchange(nullptr) == pTimer && (bEnded || !pTimer->DetachThread())) pTimer->Release();
  }
  for (int i = 0; i < m_arrLoaders.GetSize(); i++) {
    CGLLoader* pLoader = m_arrLoaders.GetAt(i);
    if (!pLoader || pLoader->Terminate()) continue;
    // Its thread could not be stopped: the loader stays alive for it and is
    // deleted by it when it leaves, not with the list.
    m_arrLoaders.SetAt(i, nullptr);
    if (!pLoader->DetachThread()) delete pLoader;
  }
  m_arrMonitors.RemoveAll();
  m_arrLoaders.RemoveAll();
  if (CGLCache* pCache = m_pCache.exchange(nullptr)) pCache->Release(nullptr);
}

int CGLGlobal::SetTimerRate(int nRate) {
  CGLTimer* pTimer = m_pTimer;
  return pTimer ? pTimer->SetRate(nRate) : 0;
}

int CGLGlobal::AddLoader(CGLLoader* pLoader) {
  if (!pLoader) return -1;
  const int nIndex = m_arrLoaders.Add(pLoader);
  // The loader is complete now: its thread may run the derived hooks.
  pLoader->StartThread();
  return nIndex;
}

int CGLGlobal::AddMonitor(CGLMonitor* pMonitor) {
  if (!pMonitor) return 0;
  pMonitor->Create(m_arrMonitors.GetSize(), 0, nullptr);
  return m_arrMonitors.Add(pMonitor);
}

// ---------------------------------------------------------------------------
// Loader routing

CGLLoader* CGLGlobal::GetLoader(CString strName) {
  for (int i = 0; i < m_arrLoaders.GetSize(); i++) {
    CGLLoader* pLoader = m_arrLoaders.GetAt(i);
    if (pLoader && pLoader->TestName(strName)) return pLoader;
  }
  return nullptr;
}

int CGLGlobal::LoadFile(CGLDataArray* pTarget, const char* pszFile, int nID, int nNotify) {
  if (!pszFile) return 0;
  CGLLoader* pLoader = GetLoader(pszFile);
  return pLoader ? pLoader->Load(pszFile, pTarget, nID, nNotify) : 0;
}

int CGLGlobal::LoadSeries(const char* pszName, int nFirst, int nSecond, void* pData) {
  if (!pszName) return 0;
  CGLLoader* pLoader = GetLoader(pszName);
  return pLoader ? pLoader->LoadSeries(pszName, nFirst, nSecond, pData) : 0;
}

int CGLGlobal::SaveSeries(CGLSeries* pSeries, int nMode) {
  CGLLoader* pLoader = m_arrLoaders.GetAt(0);
  return pLoader ? pLoader->SaveSeries(pSeries, nMode) : 0;
}

int CGLGlobal::Login(const char* pszUser) {
  for (int i = 0; i < m_arrLoaders.GetSize(); i++) {
    CGLLoader* pLoader = m_arrLoaders.GetAt(i);
    if (pLoader && !pLoader->Login(pszUser)) return 0;
  }
  return 1;
}

int CGLGlobal::HasUserThisRole(CString strRole) {
  CGLLoader* pLoader = m_arrLoaders.GetAt(0);
  return pLoader ? pLoader->HasUserThisRole(strRole) : 0;
}

// ---------------------------------------------------------------------------
// Monitors

CGLMonitor* CGLGlobal::GetMonitor(int nIndex) { return m_arrMonitors.GetAt(nIndex); }

CGLMonitor* CGLGlobal::GetMonitor(CPoint point) {
  for (int i = 0; i < m_arrMonitors.GetSize(); i++) {
    CGLMonitor* pMonitor = m_arrMonitors.GetAt(i);
    if (pMonitor && pMonitor->GetRect().PtInRect(point)) return pMonitor;
  }
  return nullptr;
}

int CGLGlobal::GetMonitor(CRect rect, int& nIndex, CGLMonitor*& pMonitor) {
  for (int i = std::max(nIndex + 1, 0); i < m_arrMonitors.GetSize(); i++) {
    pMonitor = m_arrMonitors.GetAt(i);
    CRect common;
    if (pMonitor && common.IntersectRect(&pMonitor->GetRect(), &rect)) {
      nIndex = i;
      return 1;
    }
  }
  return 0;
}

int CGLGlobal::GetMonitor(CWnd* pWnd, int& nIndex, CGLMonitor*& pMonitor) {
  if (!pWnd || !::IsWindow(pWnd->m_hWnd)) return 0;
  return GetMonitor(ScreenClientRect(pWnd->m_hWnd), nIndex, pMonitor);
}

CGLMonitor* CGLGlobal::GetMonitor(CRect rect) {
  CGLMonitor* pBest = nullptr;
  long long nBestArea = 0;
  for (int i = 0; i < m_arrMonitors.GetSize(); i++) {
    CGLMonitor* pMonitor = m_arrMonitors.GetAt(i);
    CRect common;
    if (!pMonitor || !common.IntersectRect(&pMonitor->GetRect(), &rect)) continue;
    const long long nArea = static_cast<long long>(common.Width()) * common.Height();
    if (nArea > nBestArea) {
      nBestArea = nArea;
      pBest = pMonitor;
    }
  }
  return pBest;
}

CGLMonitor* CGLGlobal::GetMonitor(CWnd* pWnd) {
  if (!pWnd || !::IsWindow(pWnd->m_hWnd)) return nullptr;
  return GetMonitor(ScreenClientRect(pWnd->m_hWnd));
}

CGLMonitor* CGLGlobal::GetMonitor(CDC* pDC) {
  if (!pDC) return nullptr;
  HWND hWnd = ::WindowFromDC(pDC->m_hDC);
  if (!hWnd || !::IsWindow(hWnd)) return nullptr;
  return GetMonitor(ScreenClientRect(hWnd));
}

// ---------------------------------------------------------------------------
// Drop targets and the active region

void CGLGlobal::RegisterDropTarget(CWnd* pWnd) {
  if (pWnd) m_arrDropTargets.push_back(pWnd);
}

void CGLGlobal::RemoveDropTarget(CWnd* pWnd) { std::erase(m_arrDropTargets, pWnd); }

CWnd* CGLGlobal::GetDropTarget(CPoint point) {
  if (point.x == 0 && point.y == 0) ::GetCursorPos(&point);

  if (m_pPrintCustomDlg && AcceptsDropAt(m_pPrintCustomDlg, point)) return m_pPrintCustomDlg;

  // The frames the main window shows now come first, in its order.
  CPtrArray arrShown;
  SendMessageMainWnd(WM_GETDROPTARGETS, 0, reinterpret_cast<LPARAM>(&arrShown));
  std::vector<CWnd*> arrPreferred;
  for (int i = 0; i < arrShown.GetSize(); i++) {
    auto* pWnd = static_cast<CWnd*>(arrShown.GetAt(i));
    if (std::find(m_arrDropTargets.begin(), m_arrDropTargets.end(), pWnd) != m_arrDropTargets.end())
      arrPreferred.push_back(pWnd);
  }
  for (auto it = arrPreferred.rbegin(); it != arrPreferred.rend(); ++it)
    if (AcceptsDropAt(*it, point)) return *it;
  for (auto it = m_arrDropTargets.rbegin(); it != m_arrDropTargets.rend(); ++it)
    if (AcceptsDropAt(*it, point)) return *it;
  return nullptr;
}

CGLRegion* CGLGlobal::TakeActiveRegion() {
  std::lock_guard lock(m_activeLock);
  CGLRegion* pActive = m_pActiveRegion;
  // Its destructor clears the active region under the same lock, so the
  // object is still there to be asked.
  return pActive && pActive->AttachIfAlive() > 0 ? pActive : nullptr;
}

int CGLGlobal::IsRegionActive(CGLRegion* pRegion) {
  if (!pRegion || !m_pActiveRegion) return 0;
  if (pRegion == m_pActiveRegion) return 1;
  CGLRegion* pActive = TakeActiveRegion();
  if (!pActive) return 0;
  // The region is active when the active region lies inside it: it is one of
  // the active region's owners, up the chain of primary owners. Owner chains
  // are short; the bound only guards against a cycle.
  CGLData* pOwner = pActive->TakeOwner(nullptr);
  pActive->Release(nullptr);
  for (int nDepth = 0; pOwner && nDepth < 256; nDepth++) {
    if (pOwner == pRegion) {
      pOwner->Release(nullptr);
      return 1;
    }
    CGLData* pNext = pOwner->TakeOwner(nullptr);
    pOwner->Release(nullptr);
    pOwner = pNext;
  }
  if (pOwner) pOwner->Release(nullptr);
  return 0;
}

void CGLGlobal::ActivateRegion(CGLRegion* pRegion) {
  const int nMode = CGLConfig::Get().GetActiveFrameMode();
  if (pRegion == m_pActiveRegion) {
    if (pRegion && (pRegion->GetFrameMode() & nMode)) {
      pRegion->ChangeFrameMode(nMode, 0x4000);
      pRegion->Refresh(pRegion, 0x1000, -1, CRect());
    }
    return;
  }
  // The previous region is held while it is touched; one that another
  // thread is destroying is left alone.
  CGLRegion* pPrevious = nullptr;
  {
    std::lock_guard lock(m_activeLock);
    CGLRegion* pActive = m_pActiveRegion;
    if (pActive && pActive->AttachIfAlive() > 0) pPrevious = pActive;
    m_pActiveRegion = pRegion;
  }
  if (pPrevious) {
    pPrevious->ChangeFrameMode(0x4000, nMode);
    pPrevious->Refresh(pPrevious, 0x1000, -1, CRect());
  }
  if (pRegion) {
    pRegion->ChangeFrameMode(nMode, 0x4000);
    pRegion->Refresh(pRegion, 0x1000, -1, CRect());
    pRegion->Link(nullptr, nullptr, 1, CGLVector(), nullptr);
  }
  if (pPrevious) {
    pPrevious->Link(nullptr, nullptr, 1, CGLVector(), nullptr);
    pPrevious->Release(nullptr);
  }
}

// ---------------------------------------------------------------------------
// Registry access

int CGLGlobal::IsCacheIndexValid(int nIndex) {
  CGLCache* pCache = m_pCache;
  return pCache && pCache->IsIndexValid(nIndex);
}

int CGLGlobal::Search(CGLData* pData) {
  CGLCache* pCache = m_pCache;
  if (!pData || !pCache) return 0;
  int nFound = 0;
  pCache->Lock(INFINITE);
  const int nID = pData->GetGlobalID();
  if (IsCacheIndexValid(nID) && pCache->GetAt(nID) == pData && pData->AttachIfAlive()) nFound = 1;
  pCache->Unlock();
  return nFound;
}

CGLData* CGLGlobal::Search(int nID, LONGLONG nStamp) {
  CGLCache* pCache = m_pCache;
  return pCache ? pCache->SearchData(nID, nStamp) : nullptr;
}

void CGLGlobal::RemoveData(CGLData* pData) {
  if (!pData || s_bGlobalGone || pData == &m_arrLinks) return;
  if (pData == m_pActiveRegion) {
    std::lock_guard lock(m_activeLock);
    CGLRegion* pActive = m_pActiveRegion;
    if (pData == pActive) m_pActiveRegion.compare_exchange_strong(pActive, nullptr);
  }
  if (pData->GetHeldCount() != 0) {
    // Links list their regions as owners: a region that goes leaves them.
    m_arrLinks.Lock(INFINITE);
    for (int i = 0; i < m_arrLinks.GetSize(); i++) {
      CGLData* pLink = m_arrLinks.GetAt(i);
      if (pLink && pLink->Detach(pData)) pLink->Release(nullptr);
    }
    m_arrLinks.Unlock();
  }
  CGLCache* pCache = m_pCache;
  if (pData->GetGlobalID() >= 0 && pCache && pData != pCache) pCache->RemoveData(pData);
}

int CGLGlobal::AddSync(CGLSync* pSync) {
  CGLTimer* pTimer = m_pTimer;
  return pTimer ? pTimer->AddSync(pSync) : -1;
}

void CGLGlobal::RemoveSync(CGLSync* pSync) {
  if (CGLTimer* pTimer = m_pTimer) pTimer->RemoveSync(pSync);
}
