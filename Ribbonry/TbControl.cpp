// CTbControl: the registry of managed toolbars, their buttons, images and layouts.
#include "TbControl.h"
#include "TbLayoutText.h"

#include "framework/DockBar.h"
#include "framework/DockContext.h"
#include "framework/FrameWnd.h"
#include "framework/WinApp.h"
#include "ui/System.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>

// Keeps a process-wide list of toolbars, in which a bar's slot decides its window id and, by
// default, the configuration node of its layout. The constructor enters a bar in the list;
// CreateToolControl then makes its window, fills it through Build, docks it and restores what was
// stored through LoadLayout, and SaveAll writes the layouts back. A button finds its image by the
// position of its command in the host's toolbar resource. Icon sizes go through GetBitmap, which
// scales the host bitmap and records the stretch. The configuration has to be set before bars are
// created, or they keep their built-in layout.
IMPLEMENT_DYNAMIC(CTbControl, CToolBarEx)

const char kToolBarNode[] = "System`ToolBar";

// Slots may be null: a deleted bar leaves a gap so that the others keep their index. Code that
// walks the list has to test each entry.
std::vector<CTbControl*> CTbControl::m_tbArray;
CTbBuilder CTbControl::m_DefaultTbBuilder;
// Starts at the built-in factory, but SetToolBarBuilder accepts null, so users test the pointer
// before they call it.
CTbBuilder* CTbControl::m_pTbBuilder = &CTbControl::m_DefaultTbBuilder;
CCfList* CTbControl::m_pConfigList = nullptr;
CString CTbControl::m_csMonitorInfo;
CTbControl* CTbControl::m_pLastRightClickToolbar = nullptr;
CPoint CTbControl::m_pointLastRightClickPos;
int CTbControl::m_bRunningCustomizationPageFlag = 0;

// ---- the factory

CTbControl* CTbBuilder::CreateToolBar() { return new CTbControl; }

// Equal bounds switch sizing off: the wheel then does nothing and HeldStretch returns a stored
// stretch unchanged.
void CTbBuilder::GetSizeRange(int& nLow, int& nHigh) { nLow = nHigh = 0; }

float CTbBuilder::GetStep() { return 1.0f; }

// ---- the bitmap loader

HBITMAP QorLoadSysColorBitmap(UINT nIDBitmap) {
  HINSTANCE module = AfxFindResourceHandle(MAKEINTRESOURCE(nIDBitmap), RT_BITMAP);
  HRSRC resource = module ? ::FindResource(module, MAKEINTRESOURCE(nIDBitmap), RT_BITMAP) : nullptr;
  HGLOBAL loaded = resource ? ::LoadResource(module, resource) : nullptr;
  const void* block = loaded ? ::LockResource(loaded) : nullptr;
  qor::framework::PackedDib dib;
  // Nothing needs freeing on this return, because a locked resource belongs to its module.
  if (!block || !qor::framework::ParsePackedDib(block, ::SizeofResource(module, resource), dib)) return nullptr;
  // The header and colour table, recoloured, in a buffer of our own.
  std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + sizeof(RGBQUAD) * size_t(std::max(dib.colorCount, 1)));
  auto* bmi = reinterpret_cast<BITMAPINFO*>(info.data());
  bmi->bmiHeader = *dib.header;
  // Only the basic header is copied. A source with a longer header must not pass on its size, or
  // GDI would look for the colour table too far into the buffer.
  bmi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  // The count is written out because 0 would mean a full table for the bit depth, 256 entries at 8
  // bits, and GDI would read past the buffer.
  bmi->bmiHeader.biClrUsed = DWORD(dib.colorCount);
  // A COLORREF keeps red in its lowest byte while RGBQUAD starts with blue, so the parts are
  // reordered one by one.
  auto toQuad = [](COLORREF c) { return RGBQUAD{GetBValue(c), GetGValue(c), GetRValue(c), 0}; };
  const RGBQUAD text = toQuad(::GetSysColor(COLOR_BTNTEXT)), face = toQuad(::GetSysColor(COLOR_BTNFACE));
  for (int i = 0; i < dib.colorCount; ++i) {
    RGBQUAD q = dib.colors[i];
    // Only exact matches in the colour table are replaced; a near shade of cyan or magenta stays
    // as drawn.
    if (q.rgbRed == 0 && q.rgbGreen == 255 && q.rgbBlue == 255) q = text;
    else if (q.rgbRed == 255 && q.rgbGreen == 0 && q.rgbBlue == 255) q = face;
    bmi->bmiColors[i] = q;
  }
  // A negative height marks a bitmap stored top row first. The size needs the positive value,
  // while the copied header keeps the sign so that the rows are drawn the right way up.
  const int width = dib.header->biWidth, height = std::abs(dib.header->biHeight);
  HDC screen = ::GetDC(nullptr);
  HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
  if (bitmap) {
    HDC dc = ::CreateCompatibleDC(screen);
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    ::SetDIBitsToDevice(dc, 0, 0, DWORD(width), DWORD(height), 0, 0, 0, UINT(height), dib.bits, bmi, DIB_RGB_COLORS);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
  }
  ::ReleaseDC(nullptr, screen);
  return bitmap;
}

// ---- construction and the registry

CTbControl::CTbControl() {
  m_tbArray.push_back(this);
  // The number is the count after this bar was added, so the bar at index 0 is called "Tool Bar
  // 1".
  m_strName.Format("Tool Bar %d", int(m_tbArray.size()));
}

CTbControl::~CTbControl() {
  if (m_pLastRightClickToolbar == this) m_pLastRightClickToolbar = nullptr;
  auto it = std::find(m_tbArray.begin(), m_tbArray.end(), this);
  // The slot is emptied, not erased, since erasing would shift the index of later bars away from
  // their window ids and nodes. With bars 0, 1 and 2, deleting 1 leaves a gap; deleting 2
  // afterwards frees both slots, and the next bar becomes 1.
  if (it != m_tbArray.end()) *it = nullptr;
  // Freed slots at the end are given back, so that the next bar made takes
  // the lowest free index again (bar 0 after every bar was deleted).
  while (!m_tbArray.empty() && !m_tbArray.back()) m_tbArray.pop_back();
  m_fontText.DeleteObject();
}

CTbControl* CTbControl::GetItem(int nIndex) {
  // An empty slot and an index out of range both give null.
  return (nIndex >= 0 && nIndex < GetCount()) ? m_tbArray[size_t(nIndex)] : nullptr;
}

int CTbControl::GetIndex(const CTbControl* pBar) {
  // Null has to be refused first, because the search would otherwise find an empty slot and return
  // its index.
  if (!pBar) return -1;
  auto it = std::find(m_tbArray.begin(), m_tbArray.end(), pBar);
  return it == m_tbArray.end() ? -1 : int(it - m_tbArray.begin());
}

CTbControl* CTbControl::GetToolBar(UINT nID) {
  for (CTbControl* bar : m_tbArray)
    if (bar && bar->m_hWnd && UINT(bar->GetDlgCtrlID()) == nID) return bar;
  return nullptr;
}

// The caller owns the new bar, which its constructor has already entered in the registry.
CTbControl* CTbControl::CreateToolBar() { return m_pTbBuilder ? m_pTbBuilder->CreateToolBar() : nullptr; }

CTbBuilder* CTbControl::SetToolBarBuilder(CTbBuilder* pBuilder) {
  m_pTbBuilder = pBuilder;
  return pBuilder;
}

void CTbControl::SetConfig(CCfList* pList, LPCSTR pszMonitorInfo) {
  // Only the pointer is kept, so the list has to live as long as bars load or save. An empty
  // display text makes SaveLayout refuse.
  m_pConfigList = pList;
  m_csMonitorInfo = pszMonitorInfo ? pszMonitorInfo : "";
}

float CTbControl::LevelOf(float fStretch) {
  const float step = m_pTbBuilder ? m_pTbBuilder->GetStep() : 1.0f;
  // A larger stretch means smaller icons, so with a positive step the level falls as the stretch
  // rises. With a step of 1, a stretch of 1 gives 3.25 and a stretch of 2 gives 2.25. A step of 0
  // gives 0 instead of a division by zero.
  return step != 0.0f ? (4.25f - fStretch) / step : 0.0f;
}

BOOL CTbControl::CreateToolControl(CTbControl* pBar, CFrameWnd* pFrame, DWORD dwDockStyle, int nIndex) {
  const int registryIndex = GetIndex(pBar);
  // The highest index, 223, gives window id 59424 + 223 = 59647, the last one set aside for
  // toolbars. A bar missing from the registry has index -1 and is refused too.
  if (!pBar || !pFrame || registryIndex < 0 || registryIndex > TB_MAX_INDEX) return FALSE;
  // The window id follows the registry slot, while the layout may be read from another node; -1
  // means the same number for both.
  if (nIndex == -1) nIndex = registryIndex;
  if (!pBar->Create(pFrame, WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_HIDE_INPLACE,
                    UINT(ID_TB_FIRST_TOOLBAR + registryIndex)))
    return FALSE;
  const COLORREF shadow = ::GetSysColor(COLOR_BTNSHADOW);
  pBar->SetColors(shadow, shadow, shadow, ::GetSysColor(COLOR_BACKGROUND));
  // Set before Build and LoadLayout: the first may need the frame to read the host's commands when
  // there is no main window, the second returns at once without it.
  pBar->m_pFrame = pFrame;
  pBar->SetBarStyle(pBar->GetBarStyle() | CBRS_TOOLTIPS | CBRS_FLYBY | CBRS_SIZE_DYNAMIC);
  pBar->ModifyStyle(0, CCS_ADJUSTABLE);
  pBar->Build();
  pBar->SetWindowText(pBar->GetName());
  pBar->EnableDocking(dwDockStyle);
  pFrame->DockControlBar(pBar);
  // The result is not checked. When no layout can be loaded, the bar keeps its built-in buttons
  // and the place it was just docked at.
  pBar->LoadLayout(nIndex);
  pBar->SetFlatLook(FALSE);
  pBar->SetMainToolBarFlag(nIndex == 0);
  return TRUE;
}

BOOL CTbControl::SaveAll() {
  // Empty slots are skipped. The first bar that fails to save ends the loop, and the bars after it
  // are not written.
  for (int i = 0; i < GetCount(); ++i)
    if (CTbControl* bar = GetItem(i); bar && !bar->SaveLayout(i)) return FALSE;
  return TRUE;
}

BOOL CTbControl::LoadUsersButtons(CFrameWnd* pFrame, const CStringArray& arrNodes) {
  if (!m_pConfigList) return FALSE;
  // Each saved node names its bar's index; the new bars take those indices,
  // with empty slots in between, so that every bar loads from its own node.
  std::set<int> indices;
  for (int i = 0; i < arrNodes.GetSize(); ++i) {
    // The set drops duplicates and sorts the indices, which the padding below relies on, since
    // slots are only added at the end.
    if (const int index = tblayout::IndexOfNode(arrNodes[i]); index >= 0) indices.insert(index);
  }
  // Indices below this count belong to slots that exist already. With 2 slots and nodes 1 and 4,
  // node 1 is skipped, slots 2 and 3 are padded and the new bar takes index 4.
  const int existing = GetCount();
  for (int index : indices) {
    if (index < existing) continue;
    while (GetCount() < index) m_tbArray.push_back(nullptr);
    CTbControl* bar = CreateToolBar();
    if (!bar) break;
    // Has to come before CreateToolControl, because LoadLayout applies the stored name through
    // SetName only to bars in this state.
    bar->SetState(STATE_USER, TRUE);
    // A bar that did not land on its index would load another bar's node, so it is deleted; its
    // destructor also clears its slot.
    if (GetIndex(bar) != index || !CreateToolControl(bar, pFrame, CBRS_ALIGN_ANY, index)) delete bar;
  }
  // Slots padded for indices whose bar could not be made are given back.
  while (!m_tbArray.empty() && !m_tbArray.back()) m_tbArray.pop_back();
  return TRUE;
}

// ---- buttons

int CTbControl::GetItemCount() {
  const TBB_MAP* map = GetToolMap();
  if (!map || !map->pEntries) return 0;
  // Counting stops at command 0, so a separator inside a table needs a negative command.
  int n = 0;
  while (map->pEntries[n].nCommand != 0) ++n;
  return n;
}

CString CTbControl::GetName() {
  const TBB_MAP* map = GetToolMap();
  if (!map) return m_strName;
  // A name given at run time wins over the one in the table, even when it is empty.
  if (m_bMapRenamed) return CString(m_strMapName.c_str());
  return CString(map->pszName ? map->pszName : "");
}

void CTbControl::SetName(LPCSTR pszName) {
  m_strName = pszName ? pszName : "";
  // A table may be shared by several bars: the new name stays with this bar.
  if (GetToolMap()) {
    m_strMapName = m_strName.GetString();
    m_bMapRenamed = TRUE;
  }
  if (!m_hWnd) return;
  SetWindowText(GetName());
  // While the bar floats, the visible caption belongs to the small frame around its dock bar, so
  // that title is changed as well.
  if (IsFloating() && m_pDockBar)
    if (CWnd* mini = m_pDockBar->GetParent()) mini->SetWindowText(GetName());
}

std::vector<UINT> CTbControl::HostCommands() {
  CWnd* parent = AfxGetMainWnd();
  return ReadToolBarCommands(GetToolBarID(), parent ? parent : m_pFrame);
}

std::vector<UINT> CTbControl::ReadToolBarCommands(UINT nToolBarID, CWnd* pParent) {
  std::vector<UINT> commands;
  CToolBar temporary;
  if (!pParent || !pParent->m_hWnd || !temporary.Create(pParent, WS_CHILD | CBRS_TOP, ID_TB_TEMPORARY) ||
      !temporary.LoadToolBar(nToolBarID))
    return commands;
  for (int i = 0; i < temporary.GetCount(); ++i) {
    UINT id = 0, style = 0;
    int image = 0;
    temporary.GetButtonInfo(i, id, style, image);
    if (style & TBBS_SEPARATOR) continue;
    // The result is indexed by image, with 0 for images no button uses. Buttons with images 0 and
    // 2 give three entries, the middle one 0. If two buttons share an image, the later command
    // stays.
    if (size_t(image) >= commands.size()) commands.resize(size_t(image) + 1, 0);
    commands[size_t(image)] = id;
  }
  temporary.DestroyWindow();
  return commands;
}

BOOL CTbControl::AddButton(int nPos, int nCommand, int nStyle, LPCSTR pszText) {
  const std::vector<UINT> commands = HostCommands();
  if (commands.empty()) return FALSE;
  if (nCommand <= 0) {
    // Any command of 0 or below becomes a separator, with no lookup in the host's commands.
    SetButtonInfo(nPos, UINT(-1), TBBS_SEPARATOR, 0);
  } else {
    auto it = std::find(commands.begin(), commands.end(), UINT(nCommand));
    if (it == commands.end()) return FALSE;
    // The upper 16 bits of an MFC button style hold its state, so only the style half is passed
    // on. The position in the command list is the image index.
    SetButtonInfo(nPos, UINT(nCommand), UINT(nStyle) & 0xFFFF, int(it - commands.begin()));
  }
  if (pszText) SetButtonText(nPos, pszText);
  return TRUE;
}

void CTbControl::ReassignImages() {
  const std::vector<UINT> commands = HostCommands();
  if (commands.empty()) return;
  for (int i = 0; i < CToolBar::GetCount(); ++i) {
    UINT id = 0, style = 0;
    int image = 0;
    GetButtonInfo(i, id, style, image);
    if (style & TBBS_SEPARATOR) continue;
    auto it = std::find(commands.begin(), commands.end(), id);
    // A button is written only when its image differs. A command that is third in the host's list
    // gets image 2.
    if (it != commands.end() && int(it - commands.begin()) != image)
      SetButtonInfo(i, id, style, int(it - commands.begin()));
  }
}

BOOL CTbControl::Build() {
  if (HBITMAP bitmap = GetBitmap(m_fStretch)) SetBitmap(bitmap);
  LOGFONT lf{};
  // A font object cannot be altered once made, so its description is read, set to bold and used to
  // create a new one.
  if (m_fontText.m_hObject && m_fontText.GetLogFont(&lf)) {
    lf.lfWeight = FW_BOLD;
    m_fontText.DeleteObject();
    m_fontText.CreateFontIndirect(&lf);
  }
  const int n = GetItemCount();
  // A bar without a table is complete at this point; its buttons come from the stored list in
  // LoadLayout.
  if (n == 0) return TRUE;
  const TBB_MAP* map = GetToolMap();
  if (!map) return FALSE;
  // Makes n blank buttons first, because AddButton fills in an existing position and does not
  // insert one.
  SetButtons(nullptr, n);
  for (int i = 0; i < n; ++i)
    AddButton(i, map->pEntries[i].nCommand, map->pEntries[i].nStyle, map->pEntries[i].pszText);
  return TRUE;
}

CString CTbControl::GetButtonsInfo() {
  std::vector<int> ids;
  for (int i = 0; i < CToolBar::GetCount(); ++i) {
    // Positions held by embedded controls are left out of the stored list.
    if (IsControl(i)) continue;
    TBBUTTON button{};
    GetToolBarCtrl().GetButton(i, &button);
    ids.push_back(button.idCommand);
  }
  return CString(tblayout::FormatItems(ids).c_str());
}

void CTbControl::SetButtonsInfo(LPCSTR pszItems) {
  while (CToolBar::GetCount() > 0) SendMessage(TB_DELETEBUTTON, 0);
  const std::vector<UINT> commands = HostCommands();
  // Commands the host resource lacks are left out.
  std::vector<int> ids;
  // Separators pass without a lookup. With host commands 101 and 102, the ids 101, 0 and 300
  // become 101 and 0.
  for (int id : tblayout::ParseItems(pszItems ? pszItems : ""))
    if (id <= 0 || std::find(commands.begin(), commands.end(), UINT(id)) != commands.end()) ids.push_back(id);
  // The old buttons are already gone, so an empty list, or one with only unknown commands, leaves
  // the bar without buttons.
  if (ids.empty()) return;
  SetButtons(nullptr, int(ids.size()));
  for (size_t i = 0; i < ids.size(); ++i) AddButton(int(i), ids[i], 0, nullptr);
}

BOOL CTbControl::RemoveButton(UINT nCommand) {
  const int index = CommandToIndex(nCommand);
  if (index < 0) return FALSE;
  SendMessage(TB_DELETEBUTTON, WPARAM(index));
  return TRUE;
}

// ---- images

HBITMAP CTbControl::GetBitmap(float fStretch) {
  // Written as a negated comparison so that NaN is refused along with zero and negative values.
  if (!(fStretch > 0.0f) || !std::isfinite(fStretch)) return nullptr;
  HBITMAP source = QorLoadSysColorBitmap(GetBitmapID());
  BITMAP bm{};
  if (!source || !::GetObject(source, sizeof bm, &bm) || bm.bmHeight <= 0) {
    if (source) ::DeleteObject(source);
    return nullptr;
  }
  // An icon no bitmap can hold (a stretch near 0) is refused before it is made an int.
  const double icon = double(bm.bmHeight) / double(fStretch);
  // The bitmap is a strip of square icons, so width divided by height is their number. A strip of
  // 160 by 16 holds 10; at a stretch of 2 each icon is 8 high and the new strip is 80 wide.
  const double across = double(bm.bmWidth / bm.bmHeight) * std::floor(icon);
  if (!(icon >= 1.0) || !(across <= double(kMaxBitmapSide)) || !(icon <= double(kMaxBitmapSide))) {
    ::DeleteObject(source);
    return nullptr;
  }
  const int k = int(icon);
  const int width = (bm.bmWidth / bm.bmHeight) * k;
  // A bitmap narrower than it is high holds no whole icon, so its width comes out as 0 and it is
  // refused.
  if (k <= 0 || width <= 0) {
    ::DeleteObject(source);
    return nullptr;
  }
  HDC screen = ::GetDC(nullptr);
  HBITMAP scaled = ::CreateCompatibleBitmap(screen, width, k);
  HDC from = ::CreateCompatibleDC(screen), to = ::CreateCompatibleDC(screen);
  HGDIOBJ oldFrom = ::SelectObject(from, source), oldTo = ::SelectObject(to, scaled);
  ::StretchBlt(to, 0, 0, width, k, from, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
  ::SelectObject(from, oldFrom);
  ::SelectObject(to, oldTo);
  ::DeleteDC(from);
  ::DeleteDC(to);
  ::ReleaseDC(nullptr, screen);
  ::DeleteObject(source);
  // MFC wants a button at least 7 wider and 6 higher than its image; icons of 16 get buttons of 23
  // by 22. Sizes and stretch change only here, after the checks on the bitmap, so a refused
  // stretch leaves the bar as it was.
  SetSizes(CSize(k + 7, k + 6), CSize(k, k));
  m_fStretch = fStretch;
  return scaled;
}

BOOL CTbControl::ChangeToolBarSize(float fStretch) {
  if (HBITMAP bitmap = GetBitmap(fStretch)) {
    SetBitmap(bitmap);
    // The new strip follows the order of the host resource, so the image indices are matched to it
    // again.
    ReassignImages();
  }
  RecalcLayout();
  return TRUE;
}

// ---- layouts

CString CTbControl::NodeName(int nIndex) const {
  CString node;
  node.Format("%s%s%d", kToolBarNode, "`", nIndex);
  return node;
}

int CTbControl::DeleteNodeEntries() {
  if (!m_pConfigList) return 0;
  return m_pConfigList->DeleteNode(NodeName(GetIndex(this)), -1);
}

BOOL CTbControl::SaveLayout(int nIndex) {
  // The dock context comes from EnableDocking, so a bar that was never made dockable cannot be
  // saved.
  if (!m_pConfigList || m_csMonitorInfo.IsEmpty() || !m_pDockContext) return FALSE;
  const CString node = NodeName(nIndex);
  CString display;
  display.Format("%s%s%d%s%s", kToolBarNode, "`", nIndex, "`", m_csMonitorInfo.GetString());
  const CDockContext& context = *m_pDockContext;
  tblayout::Layout layout;
  layout.width = m_nMRUWidth;
  layout.dockId = int(context.m_uMRUDockID);
  layout.rect = context.m_rectMRUDockPos;
  layout.floatStyle = int(context.m_dwMRUFloatStyle);
  layout.floatPos = context.m_ptMRUFloatPos;
  layout.scale = m_fStretch;
  layout.name = m_strName.GetString();
  layout.items = GetButtonsInfo().GetString();
  // The bar's own style bit is read, so a bar counts as visible even while its frame is hidden.
  layout.visible = (m_hWnd && (GetStyle() & WS_VISIBLE)) ? 1 : 0;
  // Both nodes get the same values: the plain one holds the layout saved last on any display, the
  // other the layout for this display.
  for (const auto& [entry, value] : tblayout::FormatLayout(layout)) {
    m_pConfigList->SetValue(node, entry.c_str(), value.c_str(), TRUE);
    m_pConfigList->SetValue(display, entry.c_str(), value.c_str(), TRUE);
  }
  return TRUE;
}

float CTbControl::HeldStretch(float fStretch) {
  int low = 0, high = 0;
  if (m_pTbBuilder) m_pTbBuilder->GetSizeRange(low, high);
  if (low == high) return fStretch;  // no sizing: the bitmap refuses what it cannot draw
  // The factory cannot be null here, since without one both bounds stay 0 and the function has
  // returned.
  const float step = m_pTbBuilder->GetStep();
  const float a = float(low) * step, b = float(high) * step;
  // A negative step would swap the bounds, and clamp requires the lower one first. Levels 1 to 4
  // with a step of 0.5 allow 0.5 to 2, so a stored 9 becomes 2.
  return std::clamp(fStretch, std::min(a, b), std::max(a, b));
}

CRect CTbControl::WithinVirtualScreen(const CRect& rect, CPoint origin) {
  // In 64 bits: a stored coordinate and the origin together may pass the int range.
  const int64_t left = int64_t(GetSystemMetrics(SM_XVIRTUALSCREEN)) - origin.x;
  // The screen's edges are moved into the window's client coordinates. With a screen from 0 to
  // 1920 and an origin at x 100, the range is -100 to 1820, and a stored 5000 becomes 1820.
  const int64_t top = int64_t(GetSystemMetrics(SM_YVIRTUALSCREEN)) - origin.y;
  const int64_t right = left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
  const int64_t bottom = top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
  auto hold = [](LONG value, int64_t low, int64_t high) { return int(std::clamp<int64_t>(value, low, high)); };
  return CRect(hold(rect.left, left, right), hold(rect.top, top, bottom), hold(rect.right, left, right),
               hold(rect.bottom, top, bottom));
}

CPoint CTbControl::WithinVirtualScreen(CPoint point) {
  // With an origin of 0 client and screen coordinates agree, so the rectangle version can hold a
  // point too.
  const CRect held = WithinVirtualScreen(CRect(point, point), CPoint(0, 0));
  return held.TopLeft();
}

BOOL CTbControl::LoadLayout(int nIndex) {
  if (!m_pConfigList || !m_pFrame || !::IsWindow(m_pFrame->m_hWnd)) return FALSE;
  const CString node = NodeName(nIndex);
  CString display;
  if (!m_csMonitorInfo.IsEmpty())
    display.Format("%s%s%d%s%s", kToolBarNode, "`", nIndex, "`", m_csMonitorInfo.GetString());
  tblayout::Layout layout = tblayout::ReadLayout(*m_pConfigList, node, display);
  // A hostile or stale layout: the stretch within the factory's range and
  // the places within the virtual screen.
  layout.scale = HeldStretch(layout.scale);
  layout.floatPos = WithinVirtualScreen(layout.floatPos);
  m_nMRUWidth = layout.width;
  if (m_pDockContext) {
    m_pDockContext->m_uMRUDockID = UINT(layout.dockId);
    m_pDockContext->m_rectMRUDockPos = layout.rect;
    m_pDockContext->m_dwMRUFloatStyle = DWORD(layout.floatStyle);
    m_pDockContext->m_ptMRUFloatPos = layout.floatPos;
  }
  m_fStretch = layout.scale;
  m_strName = layout.name.c_str();
  // A bar with a table keeps the buttons it was built with until a list is stored.
  if (layout.hasItems || !GetToolMap()) SetButtonsInfo(layout.items.c_str());
  if (GetState(STATE_USER)) SetName(m_pConfigList->GetString(node, nullptr, "Name", ""));
  // Back where it was last docked.
  CDockBar* dock = nullptr;
  // The stored dock bar is tried first. If its id is 0 or the frame has no such dock bar, the
  // bar's alignment style picks a side below.
  if (layout.dockId) dock = dynamic_cast<CDockBar*>(m_pFrame->GetControlBar(UINT(layout.dockId)));
  if (!dock) {
    static constexpr struct {
      DWORD align;
      UINT id;
    } kSides[] = {{CBRS_ALIGN_TOP, AFX_IDW_DOCKBAR_TOP},
                  {CBRS_ALIGN_BOTTOM, AFX_IDW_DOCKBAR_BOTTOM},
                  {CBRS_ALIGN_LEFT, AFX_IDW_DOCKBAR_LEFT},
                  {CBRS_ALIGN_RIGHT, AFX_IDW_DOCKBAR_RIGHT}};
    for (const auto& side : kSides)
      if (m_dwStyle & side.align) dock = dynamic_cast<CDockBar*>(m_pFrame->GetControlBar(side.id));
  }
  // With neither a dock id nor a rectangle stored, the bar stays where CreateToolControl docked
  // it.
  if (dock && (layout.dockId || !CRect(layout.rect).IsRectNull())) {
    CPoint origin(0, 0);
    dock->ClientToScreen(&origin);
    // The stored rectangle is relative to the dock bar, but DockControlBar expects screen
    // coordinates. It is held within the screen first and then shifted: a left edge of 10 with the
    // origin at 200 docks at 210.
    CRect rect = WithinVirtualScreen(layout.rect, origin);
    if (m_pDockContext) m_pDockContext->m_rectMRUDockPos = rect;
    rect.OffsetRect(origin);
    m_pFrame->DockControlBar(this, dock, &rect);
  }
  ChangeToolBarSize(m_fStretch);
  RecalcLayout();
  m_pFrame->ShowControlBar(this, layout.visible != 0, TRUE);
  if (CCfList* deleted = m_pConfigList->GetDeletedList(); deleted && deleted->GetSize() > 0)
    deleted->DeleteNode(node, 1);
  return TRUE;
}

// ---- messages

void CTbControl::OnMouseWheelStep(short zDelta) {
  if (!m_pTbBuilder) return;
  int low = 0, high = 0;
  m_pTbBuilder->GetSizeRange(low, high);
  if (low == high || !IsCustomizeMode()) return;
  const float step = m_pTbBuilder->GetStep();
  // Whole notches only: a delta of -240 gives -2, and one of 60 gives 0.
  const int notches = zDelta / WHEEL_DELTA;
  // Turning the wheel forward raises the stretch when the step is positive, which makes the icons
  // smaller.
  const float value = std::clamp(m_fStretch + float(notches) * step, float(low) * step, float(high) * step);
  ChangeToolBarSize(value);
}

LRESULT CTbControl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // The message still goes on to the base class after the size has changed.
    case WM_MOUSEWHEEL: OnMouseWheelStep(GET_WHEEL_DELTA_WPARAM(wParam)); break;
    case WM_SYSCOLORCHANGE: {
      // The images take the new system colours; the flat colours stay as set.
      const LRESULT result = CToolBar::WindowProc(message, wParam, lParam);
      // The key colours were replaced when the bitmap was loaded, so it has to be loaded again to
      // pick up the new ones.
      if (HBITMAP bitmap = GetBitmap(m_fStretch)) {
        SetBitmap(bitmap);
        ReassignImages();
      }
      return result;
    }
    default: break;
  }
  return CToolBarEx::WindowProc(message, wParam, lParam);
}
