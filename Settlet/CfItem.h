// CCfItem: one configuration value, named by a node path (names joined by
// backquotes) and an entry name. Items sort and are found by their key, the
// upper-case text of entry, a backslash and node.
#pragma once

#include "base/Object.h"
#include "base/String.h"

class CCfItem : public CObject {
 public:
  explicit CCfItem(int nLevel = -1) : m_nLevel(nLevel) {}
  ~CCfItem() override = default;
  CCfItem(const CCfItem&) = default;
  CCfItem& operator=(const CCfItem&) = default;

  const CString& GetKey() const { return m_strKey; }
  CString& GetValue() { return m_strValue; }
  const CString& GetValue() const { return m_strValue; }
  const CString& GetEntry() const { return m_strEntry; }
  // Depth below 0: the whole node. Depth n: the node without its last n+1
  // components (0 gives the parent node); empty when the node is not that deep.
  CString GetNode(int nDepth = -1) const;
  // The node's last component; null when the node has a single component.
  LPCSTR GetName() const;

  // Stores the text, upper-cased, as the key.
  void SetKey(LPCSTR pszKey);
  void SetNode(LPCSTR pszNode);
  void SetEntry(LPCSTR pszEntry);
  void SetValue(LPCSTR pszValue) { m_strValue = pszValue; }
  // Stores the node without recomputing the key.
  void DirectModifyNode(LPCSTR pszNode) { m_strNode = pszNode; }

  int GetLevel() const { return m_nLevel; }
  void SetLevel(int nLevel) { m_nLevel = nLevel; }
  void Change(BOOL bChanged) { m_bChanged = bChanged; }
  BOOL IsChanged() const { return m_bChanged; }

  // The key of an entry in a node.
  static CString MakeKey(LPCSTR pszNode, LPCSTR pszEntry);

 private:
  CString m_strKey;
  CString m_strValue;
  CString m_strEntry;
  CString m_strNode;
  int m_nLevel;
  BOOL m_bChanged = FALSE;
};
