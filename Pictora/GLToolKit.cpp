#include "GLToolKit.h"

#include "GLConfig.h"
#include "GLToken.h"
#include "kernel/MessageBox.h"
#include "kernel/Sync.h"
#include "kernel/Waitable.h"
#include "ui/Message.h"
#include "ui/Paint.h"
#include "ui/Window.h"

IMPLEMENT_DYNAMIC(CGLToolKit, CWnd)

namespace {
constexpr UINT_PTR kToolTimer = 3;
}

CGLToolKit::CGLToolKit() : m_mutex(::CreateMutex(nullptr, FALSE, nullptr)) {}

CGLToolKit::~CGLToolKit() {
  Lock(INFINITE);
  if (m_pToken) m_pToken->SetToolKit(nullptr);
  m_pToken = nullptr;
  Unlock();
  if (m_hWnd) ::KillTimer(m_hWnd, kToolTimer);
  ::CloseHandle(m_mutex);
  if (m_hWnd) DestroyWindow();
}

void CGLToolKit::Lock(unsigned long dwTimeout) { ::WaitForSingleObject(m_mutex, dwTimeout); }
void CGLToolKit::Unlock() { ::ReleaseMutex(m_mutex); }

void CGLToolKit::Notify(UINT nMessage, BOOL bSend) {
  CWnd* pOwner = m_pOwner;
  if (!pOwner || !pOwner->m_hWnd) return;
  if (bSend) ::SendMessage(pOwner->m_hWnd, nMessage, 0, 0);
  else ::PostMessage(pOwner->m_hWnd, nMessage, 0, 0);
}

// ---------------------------------------------------------------------------
// Binding to a cell

void CGLToolKit::Attach(int& nMode, CGLToken* pToken) {
  Lock(INFINITE);
  if (m_nProcessMode != 0) nMode = m_nProcessMode;
  else if (nMode != 0) m_nProcessMode = nMode;
  CGLToken* pBound = m_pToken;
  if (pBound && pBound != pToken) pBound->SetToolKit(nullptr);
  if (pToken) {
    if (pToken != pBound) pToken->SetToolKit(this);
    pToken->SetCommand(static_cast<int>(static_cast<unsigned>(nMode) & 0xFFFF0000u));
  }
  if (m_pOwner && pToken != pBound) Reset();
  m_pToken = pToken;
  Unlock();
  Refresh();
}

CGLToken* CGLToolKit::GetToken(CGLToken* pToken) {
  CGLToken* pCell = pToken ? pToken : m_pToken;
  if (!pCell || !pCell->IsKindOf(RUNTIME_CLASS(CGLToken))) return nullptr;
  return pCell->GetToken(-1);
}

CGLToken* CGLToolKit::TakeToken(CGLToken* pToken) {
  Lock(INFINITE);
  CGLToken* pCell = GetToken(pToken);
  if (pCell) pCell->CGLData::Attach(nullptr);
  Unlock();
  return pCell;
}

void CGLToolKit::Release(int& nMode, CGLToken* pToken) {
  nMode = 0;
  Lock(INFINITE);
  if (pToken) pToken->SetCommand(0);
  if (CGLToken* pBound = m_pToken) pBound->SetToolKit(nullptr);
  m_pToken = nullptr;
  Unlock();
}

// ---------------------------------------------------------------------------
// Drawing and notifications

void CGLToolKit::Redraw() { m_bValid = 0; }

void CGLToolKit::Refresh() {
  if (m_hWnd && ::IsWindow(m_hWnd)) ::InvalidateRect(m_hWnd, nullptr, TRUE);
  Notify(WM_TOOLKIT_REFRESH, TRUE);
}

void CGLToolKit::Reset() { Notify(WM_TOOLKIT_RESET, TRUE); }

// ---------------------------------------------------------------------------
// Neutral hooks of the base

int CGLToolKit::SetValue(CGLVector, int, CGLToken*) { return 0; }

int CGLToolKit::GetValue(CGLVector& value, int, CGLToken*) {
  value = CGLVector(0.0, 0.0, 0.0);
  return 0;
}

int CGLToolKit::ProcessData(int&, CGLToken*, CPoint&, double, double, UINT) { return 0; }
int CGLToolKit::SetItem(CPoint, UINT) { return 0; }
int CGLToolKit::GetItem(CPoint, UINT) { return 0; }
int CGLToolKit::SelectItem(CPoint, UINT) { return 0; }
CGLBuffer* CGLToolKit::GetBuffer(int) { return nullptr; }
void CGLToolKit::SetBuffer(CGLBuffer*) {}

int CGLToolKit::Execute(int nCommand, int) {
  m_nCommand = nCommand;
  return 0;
}

CString CGLToolKit::GetInfo(int) { return CString(); }
CString CGLToolKit::GetText(CGLData*) { return CString(); }
void CGLToolKit::PressKey(UINT, UINT, UINT) { ::MessageBeep(static_cast<UINT>(-1)); }
void CGLToolKit::PressExtKey(UINT, UINT, UINT) { ::MessageBeep(static_cast<UINT>(-1)); }
int CGLToolKit::SelectObject(CPoint) { return 0; }
void CGLToolKit::UnselectAnnotations(CGLToken*) { ::MessageBeep(static_cast<UINT>(-1)); }

// ---------------------------------------------------------------------------
// Built with the tool windows; until then these answer neutrally.

BOOL CGLToolKit::Create(CWnd*, CRect) { return FALSE; }
void CGLToolKit::Draw(CDC*) {}
CGLPanel* CGLToolKit::GetPanel(CGLToken*) { return nullptr; }
CGLFrame* CGLToolKit::GetFrame(CGLToken*) { return nullptr; }
CGLSeries* CGLToolKit::GetSeries(CGLToken*) { return nullptr; }
CGLSeries* CGLToolKit::TakeSeries(CGLToken*) { return nullptr; }
void CGLToolKit::Capture(CPoint, UINT, CGLRegion*, int) {}
void CGLToolKit::CaptureToken(CGLRegion*, CPoint) {}
int CGLToolKit::CaptureCursor(CPoint, UINT) { return 0; }
void CGLToolKit::ReleaseCursor(CPoint, UINT, int) {}
void CGLToolKit::SetToolCursor(CPoint, UINT) {}
void CGLToolKit::DoubleClick(CPoint, UINT) {}
void CGLToolKit::ButtonClick(CPoint, UINT) {}
int CGLToolKit::MouseWheel(UINT, short, CPoint) { return 0; }
