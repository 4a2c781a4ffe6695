/*
 * Maps placement symbols to the series descriptions allowed under them. AddSymbol and
 * AddDescription build the nodes; GetAllPlacement answers a filtered list that borrows the nodes
 * of its source. The owned flag in each entry decides whether RemoveAll, and through it the
 * destructor, deletes the node.
 */
#include "FxSeriesAssignment.h"

CFxSeriesAssignmentNode::CFxSeriesAssignmentNode(const CFxSeriesAssignmentNode& other) { *this = other; }

CFxSeriesAssignmentNode& CFxSeriesAssignmentNode::operator=(const CFxSeriesAssignmentNode& other) {
  if (&other == this) return *this;
  m_strSymbol = other.m_strSymbol;
  m_arrDescriptions.RemoveAll();
  // Copying through AddDescription keeps the rule that a node holds a description once, whatever
  // its case.
  for (const CString& strDescription : other.m_arrDescriptions) AddDescription(strDescription);
  return *this;
}

bool CFxSeriesAssignmentNode::HasDescription(const char* pszDescription) const {
  for (const CString& str : m_arrDescriptions)
    if (str.CompareNoCase(pszDescription ? pszDescription : "") == 0) return true;
  return false;
}

int CFxSeriesAssignmentNode::AddDescription(const char* pszDescription) {
  if (HasDescription(pszDescription)) return -1;
  return m_arrDescriptions.Add(CString(pszDescription ? pszDescription : ""));
}

CString CFxSeriesAssignmentNode::GetDescription(int nIndex) const {
  if (nIndex < 0 || nIndex >= m_arrDescriptions.GetSize()) return CString();
  return m_arrDescriptions[nIndex];
}

void CFxSeriesAssignmentNode::Reset() {
  m_strSymbol.Empty();
  m_arrDescriptions.RemoveAll();
}

CFxSeriesAssignment::~CFxSeriesAssignment() { RemoveAll(); }

void CFxSeriesAssignment::RemoveAll() {
  for (const Entry& entry : m_arrNodes)
    if (entry.bOwned) delete entry.pNode;
  m_arrNodes.clear();
}

// Source nodes are copied, not shared, so both assignments can be destroyed in either order.
// Merging "a" with [x] into "A" with [y] leaves one node "A" with [y, x].
CFxSeriesAssignment& CFxSeriesAssignment::operator=(const CFxSeriesAssignment& source) {
  if (&source == this) return *this;
  for (const Entry& entry : source.m_arrNodes) {
    const int nIndex = AddSymbol(entry.pNode->GetSymbol());
    for (int i = 0; i < entry.pNode->GetDescriptionCount(); i++) AddDescription(nIndex, entry.pNode->GetDescription(i));
  }
  return *this;
}

CFxSeriesAssignmentNode* CFxSeriesAssignment::GetAt(int nIndex) const {
  if (nIndex < 0 || nIndex >= GetSize()) return nullptr;
  return m_arrNodes[static_cast<size_t>(nIndex)].pNode;
}

const char* CFxSeriesAssignment::GetSymbol(int nIndex) const {
  const CFxSeriesAssignmentNode* pNode = GetAt(nIndex);
  return pNode ? pNode->GetSymbol().GetString() : nullptr;
}

int CFxSeriesAssignment::GetSymbol(const char* pszSymbol) const {
  for (int i = 0; i < GetSize(); i++)
    if (GetAt(i)->GetSymbol().CompareNoCase(pszSymbol ? pszSymbol : "") == 0) return i;
  return -1;
}

CFxSeriesAssignmentNode* CFxSeriesAssignment::GetNode(const char* pszSymbol) const {
  // An unknown symbol gives -1, which GetAt answers with null.
  return GetAt(GetSymbol(pszSymbol));
}

int CFxSeriesAssignment::AddSymbol(const char* pszSymbol) {
  const int nIndex = GetSymbol(pszSymbol);
  if (nIndex >= 0) return nIndex;
  auto pNode = std::make_unique<CFxSeriesAssignmentNode>();
  pNode->SetSymbol(pszSymbol);
  // The entry is marked as owned, so RemoveAll deletes this node.
  m_arrNodes.push_back({pNode.release(), true});
  return GetSize() - 1;
}

int CFxSeriesAssignment::AddDescription(int nIndex, const char* pszDescription) {
  CFxSeriesAssignmentNode* pNode = GetAt(nIndex);
  if (!pNode) return -1;
  // The result is ignored: a description that is already there still counts as success and answers
  // nIndex.
  pNode->AddDescription(pszDescription);
  return nIndex;
}

// The result must not be used after the source deletes its nodes, since its entries hold plain
// pointers to them.
CFxSeriesAssignment* CFxSeriesAssignment::GetAllPlacement(const char* pszDescription) const {
  auto pResult = std::make_unique<CFxSeriesAssignment>();
  for (const Entry& entry : m_arrNodes)
    if (entry.pNode->HasDescription(pszDescription)) pResult->m_arrNodes.push_back({entry.pNode, false});
  // An empty result is deleted here by the unique_ptr; otherwise release hands it to the caller.
  return pResult->m_arrNodes.empty() ? nullptr : pResult.release();
}
