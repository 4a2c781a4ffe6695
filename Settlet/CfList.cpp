/*
 * Keeps configuration items sorted by comparing upper-case text and answers lookups with a binary
 * search. Keys put the entry before the node, so the items of one entry form a run in which a
 * lookup can step back to an ancestor node. Writes search first, then update in place or insert at
 * the returned position, which keeps the order; after SetOrder, Sort has to run before Search
 * works. Deletions move items to a second list created on first use. Methods call one another
 * while holding the lock, so it has to be recursive.
 */
#include "CfList.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Folds ASCII letters only, so the sort order does not depend on the locale.
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualNoCase(const CString& a, const CString& b) { return a.CompareNoCase(b) == 0; }

// True when the node lies below the given node (compared without regard to
// case) and sets nChildEnd to the end of the direct child's path in it.
bool IsBelow(const CString& strNode, const CString& strParent, size_t& nChildEnd) {
  const std::string& node = strNode.str();
  const std::string& parent = strParent.str();
  // The backquote right after the parent's length keeps siblings out: ToolBar2 is not below
  // ToolBar. An empty parent therefore matches only nodes that start with a backquote.
  if (node.size() <= parent.size() || node[parent.size()] != '`') return false;
  for (size_t i = 0; i < parent.size(); ++i)
    if (UpperAscii(node[i]) != UpperAscii(parent[i])) return false;
  // For parent System`ToolBar (14 characters) and node System`ToolBar`Main`Sub the search starts
  // at 15 and stops at 19, the end of System`ToolBar`Main.
  nChildEnd = node.find('`', parent.size() + 1);
  if (nChildEnd == std::string::npos) nChildEnd = node.size();
  return true;
}

CString JoinNode(LPCSTR pszNode, LPCSTR pszSubNode) {
  CString strNode(pszNode);
  // A null or empty sub-node means the node itself, without a trailing backquote.
  if (pszSubNode && *pszSubNode) {
    strNode += '`';
    strNode += pszSubNode;
  }
  return strNode;
}

}  // namespace

CCfList::CCfList() = default;

CCfList::~CCfList() {
  if (m_pDeleted) {
    // Deleting the second list alone would leave its items allocated, so they are destroyed first.
    m_pDeleted->RemoveAll(TRUE);
    delete m_pDeleted;
  }
}

// A null text sorts before any other. The references advance the caller's own pointers, which
// GetItemIndex reads to see where two keys part.
int CCfList::Compare(LPCSTR& pszLeft, LPCSTR& pszRight, int nCount) {
  if (pszLeft == pszRight) return 0;
  if (!pszLeft) return -1;
  if (!pszRight) return 1;
  for (int i = 0; nCount < 0 || i < nCount; ++i, ++pszLeft, ++pszRight) {
    // Unsigned bytes put characters above 127 after ASCII, whatever the sign of char.
    const unsigned char cLeft = static_cast<unsigned char>(UpperAscii(*pszLeft));
    const unsigned char cRight = static_cast<unsigned char>(UpperAscii(*pszRight));
    if (cLeft != cRight) return cLeft < cRight ? -1 : 1;
    if (!cLeft) return 0;
  }
  return 0;
}

int CCfList::Compare(const CCfItem* pLeft, const CCfItem* pRight) {
  LPCSTR pszLeft = nullptr;
  LPCSTR pszRight = nullptr;
  // These copies keep the text alive while the pointers run through it.
  CString strLeft, strRight;
  switch (m_nOrder) {
    case 1:
      strLeft = pLeft->GetNode();
      strRight = pRight->GetNode();
      break;
    case 2:
      strLeft = pLeft->GetEntry();
      strRight = pRight->GetEntry();
      break;
    case 3:
      strLeft = pLeft->GetValue();
      strRight = pRight->GetValue();
      break;
    default:
      strLeft = pLeft->GetKey();
      strRight = pRight->GetKey();
      break;
  }
  pszLeft = strLeft;
  pszRight = strRight;
  return Compare(pszLeft, pszRight, -1);
}

void CCfList::RemoveAll(BOOL bDelete) {
  const std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // The items go before the array drops its pointers to them. A list that shares another list's
  // items has to pass FALSE.
  if (bDelete)
    for (int i = 0; i < GetSize(); ++i) delete GetAt(i);
  CObArray::RemoveAll();
}

int CCfList::Close(LPVOID, LPVOID) {
  const std::lock_guard<std::recursive_mutex> lock(m_mutex);
  RemoveAll(TRUE);
  return 0;
}

int CCfList::Search(const CCfItem* pItem, int& nPosition) {
  const std::lock_guard<std::recursive_mutex> lock(m_mutex);
  int nLow = 0, nHigh = GetSize();
  while (nLow < nHigh) {
    const int nMid = nLow + (nHigh - nLow) / 2;
    // Going right only on strictly less ends at the first item not below the probe. For A, B, B
    // and probe B: middle 1 is not less, so high becomes 1; middle 0 is less, so low becomes 1.
    if (Compare(GetAt(nMid), pItem) < 0) nLow = nMid + 1;
    else nHigh = nMid;
  }
  nPosition = nLow;
  return nLow < GetSize() && Compare(GetAt(nLow), pItem) == 0;
}

int CCfList::Insert(CCfItem* pItem) {
  const std::lock_guard<std::recursive_mutex> lock(m_mutex);
  int nPosition = 0;
  // With duplicates allowed the new item lands in front of its equals, since Search gives the
  // first equal position.
  if (Search(pItem, nPosition) && !m_bDuplicate) return nPosition;
  InsertAt(nPosition, pItem);
  return nPosition;
}

void CCfList::Sort() {
  const std::lock_guard<std::recursive_mutex> lock(m_mutex);
  QuickSort(0, GetSize() - 1);
}

void CCfList::QuickSort(int nFirst, int nLast) {
  const std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Bounds are clamped to the list; for an empty one the range becomes 0 to -1 and nothing is
  // touched.
  nFirst = std::max(nFirst, 0);
  nLast = std::min(nLast, GetSize() - 1);
  if (nFirst >= nLast) return;
  // The range is sorted as a copy and written back; items that compare equal keep their relative
  // order.
  std::vector<CObject*> arrItems(begin() + nFirst, begin() + nLast + 1);
  std::stable_sort(arrItems.begin(), arrItems.end(), [this](CObject* a, CObject* b) {
    return Compare(static_cast<CCfItem*>(a), static_cast<CCfItem*>(b)) < 0;
  });
  for (size_t i = 0; i < arrItems.size(); ++i) SetAt(nFirst + static_cast<int>(i), arrItems[i]);
}

int CCfList::GetItemIndex(LPCSTR pszNode, LPCSTR pszEntry) {
  const std::lock_guard<std::recursive_mutex> lock(m_mutex);
  CCfItem probe;
  probe.SetEntry(pszEntry);
  probe.SetNode(pszNode);
  int nPosition = 0;
  if (Search(&probe, nPosition)) return nPosition;
  // The items of one entry lie together, sorted by node, so the first item
  // going back whose key is a prefix of the probe's, ending where the probe
  // goes on with a backquote, holds the entry in the deepest ancestor node.
  const size_t nEntryLength = probe.GetKey().str().find('\\');
  for (int i = nPosition - 1; i >= 0; --i) {
    LPCSTR pszProbe = probe.GetKey();
    LPCSTR pszItem = GetAt(i)->GetKey();
    const LPCSTR pszProbeStart = pszProbe;
    // Compare leaves both cursors at the first difference, and the tests below read them there.
    // For SPEED\VIEWER`CINE against SPEED\VIEWER the probe stops at a backquote and the item at
    // its end, so Viewer is the ancestor.
    if (Compare(pszProbe, pszItem, -1) <= 0) return -1;
    // Requiring the backquote rejects Cine for the node Cinema. It also means that the empty node
    // is no fallback for a node such as Other, where the probe goes on with a letter.
    if (*pszProbe == '`' && *pszItem == '\0') return i;
    // A difference within the entry name or at its separator: no earlier
    // item holds this entry.
    if (static_cast<size_t>(pszProbe - pszProbeStart) <= nEntryLength) return -1;
  }
  return -1;
}

CCfItem* CCfList::GetItem(LPCSTR pszNode, LPCSTR pszEntry) {
  const std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const int nIndex = GetItemIndex(pszNode, pszEntry);
  return nIndex >= 0 ? GetAt(nIndex) : nullptr;
}

int CCfList::GetValue(LPCSTR pszNode, LPCSTR pszEntry, CString& strValue) {
  const std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const CCfItem* pItem = GetItem(pszNode, pszEntry);
  // A miss leaves strValue as it was, which the readers with defaults build on.
  if (!pItem) return 0;
  strValue = pItem->GetValue();
  return 1;
}

int CCfList::SetValue(LPCSTR pszNode, LPCSTR pszEntry, LPCSTR pszValue, BOOL bChanged) {
  const std::lock_guard<std::recursive_mutex> lock(m_mutex);
  auto pItem = std::make_unique<CCfItem>();
  pItem->SetEntry(pszEntry);
  pItem->SetNode(pszNode);
  int nPosition = 0;
  // The exact key is searched here, without the ancestor fallback, so setting an entry in a child
  // node does not overwrite the inherited item.
  if (Search(pItem.get(), nPosition)) {
    CCfItem* pFound = GetAt(nPosition);
    pFound->SetValue(pszValue);
    // An update takes the current level even outside a load, so a base item set at run time is
    // saved with the latest level. The item keeps the spelling of its first node and entry.
    pFound->SetLevel(std::max(m_nLevel, 0));
    // FALSE does not clear an earlier mark.
    if (bChanged) pFound->Change(TRUE);
    return 1;
  }
  pItem->SetValue(pszValue);
  // A new item set outside a load gets -1, a level no file has, so SaveFile writes it only when it
  // is marked changed.
  pItem->SetLevel(m_bLoading ? std::max(m_nLevel, 0) : -1);
  pItem->Change(bChanged ? TRUE : FALSE);
  InsertAt(nPosition, pItem.release());
  return 0;
}

void CCfList::MoveToDeleted(int nIndex) {
  const std::lock_guard<std::recursive_mutex> lock(m_mutex);
  CCfItem* pItem = GetAt(nIndex);
  // The item is taken out without being destroyed; the deleted list owns it from here.
  RemoveAt(nIndex);
  if (!m_pDeleted) {
    m_pDeleted = new CCfList;
    // The same entry may be deleted again after it was set anew.
    m_pDeleted->SetDuplicate(TRUE);
  }
  m_pDeleted->Insert(pItem);
}

int CCfList::DeleteLeaf(LPCSTR pszNode, LPCSTR pszEntry, int nLevel) {
  const std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (nLevel < 0) nLevel = m_nLevel;
  CCfItem probe;
  probe.SetEntry(pszEntry);
  probe.SetNode(pszNode);
  int nPosition = 0;
  if (!Search(&probe, nPosition)) return 0;
  for (int i = nPosition; i < GetSize() && Compare(GetAt(i), &probe) == 0; ++i) {
    const CCfItem* pItem = GetAt(i);
    // Search ignored case, but a deletion needs the exact spelling. Items above nLevel stay, while
    // run-time items at level -1 pass for level 0 and up.
    if (pItem->GetNode() == pszNode && pItem->GetEntry() == pszEntry && pItem->GetLevel() <= nLevel) {
      MoveToDeleted(i);
      return 1;
    }
  }
  return 0;
}

int CCfList::DeleteNode(LPCSTR pszNode, int nLevel) {
  const std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (nLevel < 0) nLevel = m_nLevel;
  const CString strNode(pszNode);
  int nMoved = 0;
  for (int i = 0; i < GetSize();) {
    const CCfItem* pItem = GetAt(i);
    size_t nChildEnd = 0;
    if ((EqualNoCase(pItem->GetNode(), strNode) || IsBelow(pItem->GetNode(), strNode, nChildEnd)) &&
        pItem->GetLevel() <= nLevel) {
      // The index stays, because the next item slides into this place.
      MoveToDeleted(i);
      ++nMoved;
    } else {
      ++i;
    }
  }
  return nMoved;
}

int CCfList::GetStringEx(CString& strValue, LPCSTR pszNode, LPCSTR pszSubNode, LPCSTR pszEntry) {
  const std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return GetValue(JoinNode(pszNode, pszSubNode), pszEntry, strValue);
}

int CCfList::GetIndexEx(int& nValue, LPCSTR pszNode, LPCSTR pszSubNode, LPCSTR pszEntry) {
  const std::lock_guard<std::recursive_mutex> lock(m_mutex);
  CString strValue;
  if (!GetStringEx(strValue, pszNode, pszSubNode, pszEntry)) return 0;
  // Text that is not a number gives 0 and still counts as found, so it replaces a default.
  nValue = static_cast<int>(std::strtol(strValue, nullptr, 10));
  return 1;
}

int CCfList::GetNumberEx(double& dValue, LPCSTR pszNode, LPCSTR pszSubNode, LPCSTR pszEntry) {
  const std::lock_guard<std::recursive_mutex> lock(m_mutex);
  CString strValue;
  if (!GetStringEx(strValue, pszNode, pszSubNode, pszEntry)) return 0;
  dValue = std::strtod(strValue, nullptr);
  return 1;
}

int CCfList::GetPointEx(CPoint& ptValue, LPCSTR pszNode, LPCSTR pszSubNode, LPCSTR pszEntry) {
  const std::lock_guard<std::recursive_mutex> lock(m_mutex);
  CString strValue;
  if (!GetStringEx(strValue, pszNode, pszSubNode, pszEntry)) return 0;
  // The old coordinates stand in for numbers the text lacks: "12" read into (5,6) gives (12,6).
  // Scanning stops at a blank before a comma but accepts blanks after it.
  int x = ptValue.x, y = ptValue.y;
  std::sscanf(strValue, "%d,%d", &x, &y);
  ptValue.x = x;
  ptValue.y = y;
  return 1;
}

int CCfList::GetRectEx(CRect& rcValue, LPCSTR pszNode, LPCSTR pszSubNode, LPCSTR pszEntry) {
  const std::lock_guard<std::recursive_mutex> lock(m_mutex);
  CString strValue;
  if (!GetStringEx(strValue, pszNode, pszSubNode, pszEntry)) return 0;
  // Missing numbers keep their old value here too: "1,2,3" read into (9,9,9,9) gives (1,2,3,9).
  int l = rcValue.left, t = rcValue.top, r = rcValue.right, b = rcValue.bottom;
  std::sscanf(strValue, "%d,%d,%d,%d", &l, &t, &r, &b);
  rcValue.left = l;
  rcValue.top = t;
  rcValue.right = r;
  rcValue.bottom = b;
  return 1;
}

CString CCfList::GetString(LPCSTR pszNode, LPCSTR pszSubNode, LPCSTR pszEntry, LPCSTR pszDefault) {
  const std::lock_guard<std::recursive_mutex> lock(m_mutex);
  CString strValue;
  return GetStringEx(strValue, pszNode, pszSubNode, pszEntry) ? strValue : CString(pszDefault);
}

int CCfList::GetIndex(LPCSTR pszNode, LPCSTR pszSubNode, LPCSTR pszEntry, int nDefault) {
  const std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // The default serves as the output variable, overwritten only when the entry is found.
  // GetNumber, GetPoint and GetRect work the same way.
  GetIndexEx(nDefault, pszNode, pszSubNode, pszEntry);
  return nDefault;
}

double CCfList::GetNumber(LPCSTR pszNode, LPCSTR pszSubNode, LPCSTR pszEntry, double dDefault) {
  const std::lock_guard<std::recursive_mutex> lock(m_mutex);
  GetNumberEx(dDefault, pszNode, pszSubNode, pszEntry);
  return dDefault;
}

CPoint CCfList::GetPoint(LPCSTR pszNode, LPCSTR pszSubNode, LPCSTR pszEntry, CPoint ptDefault) {
  const std::lock_guard<std::recursive_mutex> lock(m_mutex);
  GetPointEx(ptDefault, pszNode, pszSubNode, pszEntry);
  return ptDefault;
}

CRect CCfList::GetRect(LPCSTR pszNode, LPCSTR pszSubNode, LPCSTR pszEntry, CRect rcDefault) {
  const std::lock_guard<std::recursive_mutex> lock(m_mutex);
  GetRectEx(rcDefault, pszNode, pszSubNode, pszEntry);
  return rcDefault;
}

int CCfList::GetNodeList(LPCSTR pszNode, CStringArray& arrNodes) {
  const std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const CString strParent(pszNode);
  // Keys start with the entry, so the nodes of one parent are scattered over the list and a full
  // pass is needed.
  for (int i = 0; i < GetSize(); ++i) {
    size_t nChildEnd = 0;
    const CString& strNode = GetAt(i)->GetNode();
    if (!IsBelow(strNode, strParent, nChildEnd)) continue;
    const CString strChild(strNode.str().substr(0, nChildEnd).c_str());
    bool bKnown = false;
    // The array is not cleared first, so paths already in it count as known and add to the result.
    // A child keeps the spelling met first.
    for (int j = 0; j < arrNodes.GetSize() && !bKnown; ++j) bKnown = EqualNoCase(arrNodes[j], strChild);
    if (!bKnown) arrNodes.Add(strChild);
  }
  return arrNodes.GetSize();
}

// The pointers added to list still belong to this one, so the caller has to empty list with
// RemoveAll(FALSE).
int CCfList::GetEntryList(LPCSTR pszNode, LPCSTR pszEntry, CCfList& list) {
  const std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Keys run entry, backslash, node: the entry's items below the node follow
  // its own place, among others that merely share the node's spelling as a
  // prefix (such as a sibling "NodeX"); the run ends with the prefix.
  const CString strParent(pszNode);
  const std::string strPrefix = CCfItem::MakeKey(pszNode, pszEntry).str();
  CCfItem probe;
  probe.SetEntry(pszEntry);
  probe.SetNode(pszNode);
  int nPosition = 0;
  // The result is ignored: found or not, the position is where the run starts.
  Search(&probe, nPosition);
  for (int i = nPosition; i < GetSize(); ++i) {
    const CCfItem* pItem = GetAt(i);
    if (pItem->GetKey().str().compare(0, strPrefix.size(), strPrefix) != 0) break;
    size_t nChildEnd = 0;
    // A direct child ends where the node's text ends; for a grandchild such as Main`Sub more text
    // follows nChildEnd.
    if (IsBelow(pItem->GetNode(), strParent, nChildEnd) &&
        nChildEnd == static_cast<size_t>(pItem->GetNode().GetLength()))
      list.Add(GetAt(i));
  }
  return list.GetSize();
}
