// CQmConfig: tool bitmaps and cursors, draw modes, and the per-modality
// orientations and series-strip positions.
#include "QmConfig.h"

#include "FxImageInfo.h"
#include "GLImage.h"
#include "GLToken.h"
#include "QmViewerResources.h"
#include "TbControl.h"
#include "ui/Input.h"

#include <cstring>

namespace {

// The modality index's codes, index 0 to 29.
const char* const kModalities[CQmConfig::MODALITY_COUNT] = {
    "MR", "CT", "XA", "CR", "US", "NM", "SC", "AS", "RF", "BI", "CD", "CP", "CS", "DD", "DG",
    "DM", "EC", "ES", "FA", "FS", "LP", "LS", "MA", "MS", "PT", "RG", "ST", "TG", "HC", "OT"};
// The order in which the default orientations are read.
const char* const kOrientationOrder[CQmConfig::MODALITY_COUNT] = {
    "CR", "MR", "CT", "XA", "US", "NM", "SC", "AS", "RF", "BI", "CD", "CP", "CS", "DD", "DG",
    "DM", "EC", "ES", "FA", "FS", "LP", "LS", "MA", "MS", "PT", "RG", "ST", "TG", "HC", "OT"};
// The array index is the position number kept in m_arrThumbPos, so BAR_HIDE is 0 and BAR_SIDE is
// 4. Loading and saving both go through this table, and a changed order would change what every
// stored number means.
const char* const kThumbPosNames[CQmConfig::THUMB_POS_COUNT] = {"BAR_HIDE", "BAR_TOP", "BAR_LEFT", "BAR_RIGHT",
                                                                "BAR_SIDE"};

constexpr int kSmallEdge = 24;

// nGroup is compared with a command's upper 16 bits. nEdge is the side in pixels reported for the
// large bitmap only; small ones report kSmallEdge.
struct ToolBitmap {
  UINT nGroup;
  UINT nLarge;
  int nEdge;
  UINT nSmall;  // 0: none
};

const ToolBitmap kToolBitmaps[] = {
    {0x10000, 174, 48, 138},   {0x20000, 171, 48, 140},   {0x30000, 169, 48, 137},   {0x40000, 182, 48, 181},
    {0x50000, 187, 48, 0},     {0x60000, 166, 48, 133},   {0x70000, 166, 48, 133},   {0x80000, 168, 48, 139},
    {0x90000, 238, 48, 240},   {0xA0000, 195, 48, 196},   {0xB0000, 226, 48, 227},   {0xC0000, 182, 48, 181},
    {0xD0000, 262, 48, 261},   {0xE0000, 294, 48, 296},   {0xF0000, 307, 48, 306},   {0x120000, 326, 48, 325},
    {0x140000, 357, 48, 356},  {0x210000, 135, 34, 135},  {0x220000, 134, 34, 134},  {0x230000, 248, 34, 248},
    {0x240000, 247, 34, 247},  {0x250000, 252, 34, 252},  {0x260000, 251, 34, 251},  {0x270000, 309, 48, 309},
    {0x280000, 355, 34, 355},  {0x1010000, 167, 48, 158}, {0x1090000, 170, 48, 144}, {0x11A0000, 150, 48, 151},
    {0x1420000, 215, 48, 221}, {0x1430000, 216, 48, 222}, {0x1440000, 218, 48, 217}, {0x1450000, 220, 48, 219},
};
// Stands in for any group the table lacks. Having no small bitmap, it gives null when a small
// rectangle is asked for.
constexpr ToolBitmap kOtherTool{0, 158, 48, 0};

struct ToolCursor {
  UINT nGroup;
  UINT nCursor;
};

const ToolCursor kToolCursors[] = {
    {0x10000, 202},  {0x20000, 209},  {0x1400000, 209}, {0x30000, 204},  {0x40000, 185},  {0x50000, 211},
    {0x80000, 211},  {0x60000, 210},  {0x70000, 207},   {0x90000, 239},  {0xA0000, 203},  {0xE0000, 242},
    {0x10A0000, 187}, {0x1110000, 212}, {0x11A0000, 154},
};

// nKind is the low byte of a 0xC0000 command, so 0xC0008 gives cursor 241 and an unlisted kind
// gives 185.
UINT AnnotationCursor(UINT nKind) {
  switch (nKind) {
    case 6: return 240;
    case 8: return 241;
    case 13: return 354;
    default: return 185;
  }
}

}  // namespace

// pRect is read as the wanted size and then overwritten with the bitmap's own size, or left empty
// when null is returned. Group 0x10000 with a 32 by 32 rectangle loads 174 and reports 48 by 48;
// group 0x50000 with 24 by 24 has no small bitmap and returns null.
HBITMAP CQmConfig::GetToolBitmap(UINT nCommand, CRect* pRect) {
  const UINT nGroup = nCommand & 0xFFFF0000u;
  const ToolBitmap* pEntry = &kOtherTool;
  for (const ToolBitmap& entry : kToolBitmaps)
    if (entry.nGroup == nGroup) pEntry = &entry;
  // This must be worked out before the rectangle is emptied below. Both sides have to reach 32, so
  // 40 by 30 counts as small; no rectangle means large.
  const bool bLarge = !pRect || (pRect->Width() >= 32 && pRect->Height() >= 32);
  if (pRect) pRect->SetRectEmpty();
  const UINT nID = bLarge ? pEntry->nLarge : pEntry->nSmall;
  if (nID == 0) return nullptr;
  QmViewerResourceHandle();
  HBITMAP hBitmap = QorLoadSysColorBitmap(nID);
  if (hBitmap && pRect) {
    const int nEdge = bLarge ? pEntry->nEdge : kSmallEdge;
    pRect->SetRect(0, 0, nEdge, nEdge);
  }
  return hBitmap;
}

HBITMAP CQmConfig::GetToolBitmap(int nCommand, CRect& rect) { return GetToolBitmap(UINT(nCommand), &rect); }

HCURSOR CQmConfig::GetToolCursor(int nCommand) {
  const UINT nGroup = UINT(nCommand) & 0xFFFF0000u;
  UINT nID = 0;
  if (nGroup == 0xC0000) nID = AnnotationCursor(UINT(nCommand) & 0xFF);
  // The table has no 0xC0000 entry, so the annotation cursor chosen above survives this loop.
  for (const ToolCursor& entry : kToolCursors)
    if (entry.nGroup == nGroup) nID = entry.nCursor;
  HCURSOR hCursor = nID ? QmViewerLoadCursor(nID) : nullptr;
  // An unlisted group and a cursor that fails to load both end at the system arrow.
  return hCursor ? hCursor : ::LoadCursor(nullptr, IDC_ARROW);
}

// Returns the mode the token had before the call. nDrawMode is a reference into the token, so the
// assignment near the end is what changes it; every earlier return leaves the token as it was.
int CQmConfig::SetDrawMode(CGLToken* pToken, int nCommand) {
  if (!pToken) return 0;
  int& nDrawMode = pToken->GetDrawMode();
  const int nPrevious = nDrawMode;
  CGLImage* pImage = pToken->GetImage(-1);
  auto* pInfo = pImage ? dynamic_cast<CFxImageInfo*>(pImage->GetBuffer(7, -1)) : nullptr;
  if (!pInfo) return nPrevious;
  const CString strModality = pInfo->GetModality().GetTag();
  // Keeps the upper 16 bits and bits 12 to 15, clears the other low bits and sets bit 2: 0x12345
  // becomes 0x12004.
  int nMode = (nPrevious & ~0xFFFF) | (nPrevious & 0xF004) | 0x4;
  const int nType = pToken->GetType();
  if (nType == 11) nMode = GetIndex("Modality", strModality, "TileMode", nMode, "Tile");
  else if (nType == 12) nMode = GetIndex("Modality", strModality, "StackMode", nMode, "Stack");
  const UINT nGroup = UINT(nCommand) & 0xFFFF0000u;
  // For these four groups the modality's "Mode" entry replaces whatever the tile or stack lookup
  // gave.
  if (nGroup == 0x10000 || nGroup == 0x20000 || nGroup == 0x30000 || nGroup == 0xC0000)
    nMode = GetIndex("Modality", strModality, "Mode", 20);
  // Only the low 16 bits come from the lookup. With a previous mode of 0x12345 and a looked-up 20,
  // the token gets 0x10014.
  nDrawMode = (nPrevious & ~0xFFFF) | (nMode & 0xFFFF);
  return nPrevious;
}

void CQmConfig::LoadOrientations() {
  for (const char* pszCode : kOrientationOrder) {
    CString strEntry;
    strEntry.Format("%s_Default_Orientation", pszCode);
    const CString strValue = GetString("System`Loader", nullptr, strEntry, "RIGHT_LEFT");
    // The reading order differs from the index order, so the slot is found through the code and
    // not through the loop position. A text that matches none of the three names leaves the slot
    // unchanged.
    int& nFlip = m_arrEnableImageFlip[GetModalityIndex(pszCode)];
    if (strValue == "ORIGINAL") nFlip = 0;
    else if (strValue == "LEFT_RIGHT") nFlip = 1;
    else if (strValue == "RIGHT_LEFT") nFlip = 2;
  }
}

void CQmConfig::LoadThumbPositions() {
  for (int i = 0; i < MODALITY_COUNT; i++) {
    // kModalities is in index order, so i serves both as key and as slot. An unknown position name
    // leaves the slot as it was.
    const CString strValue = GetStringEx("System`Desktop`ThumbPos", kModalities[i], "BAR_TOP", 1);
    for (int nPosition = 0; nPosition < THUMB_POS_COUNT; nPosition++)
      if (strValue == kThumbPosNames[nPosition]) m_arrThumbPos[i] = nPosition;
  }
}

int CQmConfig::GetThumbPos(const char* pszModality) const {
  const int nIndex = GetModalityIndex(pszModality);
  // A modality without an index gets 1, BAR_TOP, the same default the loader uses.
  return nIndex < 0 ? 1 : m_arrThumbPos[nIndex];
}

void CQmConfig::SetThumbPos(const char* pszModality, int nPosition) {
  const int nIndex = GetModalityIndex(pszModality);
  // Both values index arrays below, so they are checked before anything is stored or written.
  if (nIndex < 0 || nPosition < 0 || nPosition >= THUMB_POS_COUNT) return;
  m_arrThumbPos[nIndex] = nPosition;
  // The name is written, not the number, since LoadThumbPositions compares names: position 2 is
  // saved as BAR_LEFT.
  SetStringEx("System`Desktop`ThumbPos", pszModality, kThumbPosNames[nPosition], 1);
}
