#include "GLToolBar.h"

#include "GLConfig.h"
#include "GLGlobal.h"
#include "ui/Window.h"

IMPLEMENT_DYNAMIC(CGLToolBar, CDialog)

CGLToolBar::CGLToolBar() { CGLGlobal::Get()->RegisterDropTarget(this); }

CGLToolBar::~CGLToolBar() {
  CGLGlobal::Get()->RemoveDropTarget(this);
  // The buttons (and the submenu) are made by AddButton and Show, which
  // come with the floating tool bars; until then the list stays empty.
}

void CGLToolBar::Enable(int nCommand, int bEnable) {
  if (!m_hWnd) return;
  if (HWND hButton = ::GetDlgItem(m_hWnd, nCommand)) ::EnableWindow(hButton, bEnable ? TRUE : FALSE);
}

int CGLToolBar::GetButtonCount() { return static_cast<int>(m_arrButtons.size()); }

CGLIcon* CGLToolBar::GetButton(int nIndex) {
  return nIndex >= 0 && nIndex < GetButtonCount() ? m_arrButtons[static_cast<size_t>(nIndex)] : nullptr;
}

CRect CGLToolBar::GetButtonRect() {
  return m_rectButton.IsRectEmpty() ? CGLConfig::Get().GetToolButtonRect() : m_rectButton;
}

HBITMAP CGLToolBar::GetButtonBitmap(int nCommand, CRect& rect) {
  return CGLConfig::Get().GetToolBitmap(nCommand, rect);
}
HICON CGLToolBar::GetButtonIcon(int nCommand, CRect& rect) { return CGLConfig::Get().GetToolIcon(nCommand, rect); }

int CGLToolBar::GetFrameMode() { return m_nFrameMode; }
void CGLToolBar::SetButtonRect(CRect rect) { m_rectButton = rect; }
void CGLToolBar::SetRowCount(int nRows) { m_nRows = nRows; }
void CGLToolBar::SetColCount(int nColumns) { m_nColumns = nColumns; }

// ---------------------------------------------------------------------------
// Built with the floating tool bars (icons, menus); until then these answer
// neutrally and add no buttons.

CGLIcon* CGLToolBar::GetButton(CPoint) { return nullptr; }
CGLIcon* CGLToolBar::GetButton(CGLRegion*) { return nullptr; }
int CGLToolBar::GetIndex(CPoint) { return -1; }
BOOL CGLToolBar::Create(CPoint, int, CWnd*) { return FALSE; }
CGLIcon* CGLToolBar::AddItem(int, int, int) { return nullptr; }
CGLIcon* CGLToolBar::AddButton(int, int, int) { return nullptr; }
void CGLToolBar::RemoveAll() {}
void CGLToolBar::Remove(int, int) {}
CGLIcon* CGLToolBar::Show(int&, CPoint, UINT&) { return nullptr; }
int CGLToolBar::PushButton(CGLIcon*, int) { return 0; }
int CGLToolBar::PushButton(CPoint, int) { return 0; }
void CGLToolBar::Command(int, int) {}
void CGLToolBar::SelectItem(int) {}
CGLIcon* CGLToolBar::GetIcon(int) { return nullptr; }
