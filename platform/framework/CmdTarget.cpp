// Message-map search and command routing.
#include "framework/CmdTarget.h"

// Gives the class the run-time type data that DECLARE_DYNAMIC in its class body asks for, with
// CObject as its base.
IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
  // The null pfn ends the search of this map, and the null base getter below ends the whole chain.
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr, nullptr}};
  static const AFX_MSGMAP map = {nullptr, entries};
  return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

// Derived maps are searched before base maps and entries in listed order, so the first match hides
// later ones.
const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(const AFX_MSGMAP* map, UINT nMessage, UINT nCode, UINT nID) {
  for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    // The end of a map is recognised by a null pfn, not by message number 0.
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn; ++e) {
      const UINT message = e->pnMessage ? *e->pnMessage : e->nMessage;
      if (message != nMessage) continue;
      // A variable still holding 0 would otherwise match message 0.
      if (e->pnMessage && !*e->pnMessage) continue;  // not registered yet
      if (nMessage == WM_COMMAND || nMessage == WM_NOTIFY) {
        // The id range includes both ends: an entry for 100 to 110 takes 100 and 110 but not 111.
        if (e->nCode != nCode || nID < e->nID || nID > e->nLastID) continue;
      }
      return e;
    }
  }
  return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) {
  const UINT code = UINT(nCode);
  if (code == CN_NOTIFY) {
    auto* notify = static_cast<AFX_NOTIFY*>(pExtra);
    const AFX_MSGMAP_ENTRY* e = FindMessageEntry(GetMessageMap(), WM_NOTIFY, notify->nCode, nID);
    if (!e) return FALSE;
    e->pfn(this, nID, reinterpret_cast<LPARAM>(notify));
    return TRUE;
  }
  const AFX_MSGMAP_ENTRY* e = FindMessageEntry(GetMessageMap(), WM_COMMAND, code, nID);
  if (!e) return FALSE;
  if (pHandlerInfo) return TRUE;  // only asked whether a handler exists
  if (code == CN_UPDATE_COMMAND_UI) {
    // Update entries cast lParam back to CCmdUI*, so pExtra must point to one.
    e->pfn(this, nID, reinterpret_cast<LPARAM>(pExtra));
  } else {
    e->pfn(this, nID, 0);
  }
  return TRUE;
}

void CCmdUI::Enable(BOOL bOn) {
  m_bEnabled = bOn;
  m_bEnableChanged = TRUE;
}

void CCmdUI::SetCheck(int nCheck) { m_nCheck = nCheck; }

void CCmdUI::SetText(LPCSTR lpszText) { m_strText = lpszText; }

BOOL CCmdUI::DoUpdate(CCmdTarget* pTarget, BOOL bDisableIfNoHndler) {
  // Cleared first, so that afterwards it tells whether this update handler called Enable; one that
  // only calls SetCheck leaves the decision to the probe below.
  m_bEnableChanged = FALSE;
  const BOOL handled = pTarget->OnCmdMsg(m_nID, int(CN_UPDATE_COMMAND_UI), this, nullptr);
  // Nobody said: a command is enabled when it has a handler.
  if (bDisableIfNoHndler && !m_bEnableChanged) {
    // Only the non-null address matters: it makes OnCmdMsg return before the command itself runs.
    int probe = 0;
    Enable(pTarget->OnCmdMsg(m_nID, int(CN_COMMAND), this, &probe));
  }
  return handled;
}
