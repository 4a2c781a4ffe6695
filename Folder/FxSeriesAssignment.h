// CFxSeriesAssignment: which series descriptions the display protocol may
// place under which placement symbol of a frame. An ordered list of nodes
// (CFxSeriesAssignmentNode), each a symbol with its descriptions; symbols
// and descriptions compare ignoring case.
//
// Ownership: the nodes an assignment creates (AddSymbol, also while one
// assignment is merged into another) are its own and are deleted with it;
// an assignment made by GetAllPlacement lists nodes of the assignment it
// was made from and deletes none of them.
#pragma once

#include "base/Collections.h"
#include "base/Object.h"
#include "base/String.h"

#include <memory>
#include <vector>

class AFX_EXT_CLASS CFxSeriesAssignmentNode {
 public:
  CFxSeriesAssignmentNode() = default;
  // The symbol, and each description added in order.
  CFxSeriesAssignmentNode(const CFxSeriesAssignmentNode& other);
  CFxSeriesAssignmentNode& operator=(const CFxSeriesAssignmentNode& other);

  void SetSymbol(const char* pszSymbol) { m_strSymbol = pszSymbol ? pszSymbol : ""; }
  const CString& GetSymbol() const { return m_strSymbol; }
  // Appends the description and answers its position; -1 when the node
  // already has it (ignoring case).
  int AddDescription(const char* pszDescription);
  // True when the node has the description, ignoring case.
  bool HasDescription(const char* pszDescription) const;
  // Empty for an index out of range.
  CString GetDescription(int nIndex) const;
  int GetDescriptionCount() const { return m_arrDescriptions.GetSize(); }
  void ResetDescriptions() { m_arrDescriptions.RemoveAll(); }
  void Reset();

 private:
  CString m_strSymbol;
  CStringArray m_arrDescriptions;
};

class AFX_EXT_CLASS CFxSeriesAssignment : public CObject {
 public:
  CFxSeriesAssignment() = default;
  ~CFxSeriesAssignment() override;
  CFxSeriesAssignment(const CFxSeriesAssignment&) = delete;
  // Merges: every symbol of the source is added (AddSymbol) with its
  // descriptions; nothing is removed.
  CFxSeriesAssignment& operator=(const CFxSeriesAssignment& source);

  int GetSize() const { return static_cast<int>(m_arrNodes.size()); }
  CFxSeriesAssignmentNode* GetAt(int nIndex) const;
  // The symbol of node i, null when i is out of range.
  const char* GetSymbol(int nIndex) const;
  // The position of the first node with that symbol (ignoring case), or -1.
  int GetSymbol(const char* pszSymbol) const;
  CFxSeriesAssignmentNode* GetNode(const char* pszSymbol) const;
  // The position of the node with that symbol; a new empty node with it is
  // appended when there is none.
  int AddSymbol(const char* pszSymbol);
  // Adds the description to node i and answers i; -1 when i is out of range.
  int AddDescription(int nIndex, const char* pszDescription);
  // A new assignment listing, in order, the nodes that have the
  // description (ignoring case); null when none has it. The caller deletes
  // it; the nodes stay with this assignment.
  CFxSeriesAssignment* GetAllPlacement(const char* pszDescription) const;
  // Deletes the own nodes and empties the list.
  void RemoveAll();

 private:
  struct Entry {
    CFxSeriesAssignmentNode* pNode;
    bool bOwned;
  };
  std::vector<Entry> m_arrNodes;
};
