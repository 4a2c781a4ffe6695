/*
 * Keeps an item's node path, its entry and an upper-case key built from both, and cuts the path at
 * its backquotes.
 */
#include "CfItem.h"

namespace {

// Changes ASCII letters only, so keys do not depend on the locale.
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

CString Upper(LPCSTR psz) {
  std::string str(psz ? psz : "");
  for (char& c : str) c = UpperAscii(c);
  return CString(std::move(str));
}

}  // namespace

// Node "a`b" with entry "x" gives "X\A`B".
CString CCfItem::MakeKey(LPCSTR pszNode, LPCSTR pszEntry) { return Upper(pszEntry) + "\\" + Upper(pszNode); }

// Leaves node and entry alone; the next SetNode or SetEntry overwrites this key.
void CCfItem::SetKey(LPCSTR pszKey) { m_strKey = Upper(pszKey); }

void CCfItem::SetNode(LPCSTR pszNode) {
  m_strNode = pszNode;
  m_strKey = MakeKey(m_strNode, m_strEntry);
}

void CCfItem::SetEntry(LPCSTR pszEntry) {
  m_strEntry = pszEntry;
  m_strKey = MakeKey(m_strNode, m_strEntry);
}

// For "a`b`c", depth 0 gives "a`b", depth 1 gives "a" and depth 2 gives an empty string; a
// negative depth gives the whole path.
CString CCfItem::GetNode(int nDepth) const {
  if (nDepth < 0) return m_strNode;
  const std::string& strNode = m_strNode.str();
  size_t nEnd = strNode.size();
  for (int i = 0; i <= nDepth; ++i) {
    // Without this check nEnd - 1 would wrap round and search the whole path again.
    if (nEnd == 0) return CString();
    const size_t nQuote = strNode.rfind('`', nEnd - 1);
    if (nQuote == std::string::npos) return CString();
    nEnd = nQuote;
  }
  return CString(strNode.substr(0, nEnd).c_str());
}

LPCSTR CCfItem::GetName() const {
  const size_t nQuote = m_strNode.str().rfind('`');
  if (nQuote == std::string::npos) return nullptr;
  // Points into m_strNode, so it is valid only until the node changes.
  return static_cast<LPCSTR>(m_strNode) + nQuote + 1;
}
