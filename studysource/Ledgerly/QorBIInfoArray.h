// The owning list of the records of one type. It is the framework's typed
// pointer array and a record itself (object name and Dump). Its destructor
// deletes every element.
#pragma once

#include "base/Collections.h"
#include "Ledgerly/QorBIInfo.h"
#include "Ledgerly/RecordText.h"

template <class TYPE>
class CQorBIInfoArray : public CTypedPtrArray<CPtrArray, TYPE*>, public CQorBIInfo {
 public:
  typedef CTypedPtrArray<CPtrArray, TYPE*> CBaseArray;

  CQorBIInfoArray() = default;
  CQorBIInfoArray(const CQorBIInfoArray&) = delete;
  CQorBIInfoArray& operator=(const CQorBIInfoArray&) = delete;
  ~CQorBIInfoArray() override { DeleteElements(); }

  // Lists of studies, patients and procedures write nothing through Dump.
  CString& Dump(CString& sText) override { return sText; }

  // Each element's text, followed by the separator when one is given.
  virtual CString& DumpElements(CString& sText, LPCTSTR pszSeparator) {
    for (int i = 0; i < this->GetSize(); ++i) {
      this->GetAt(i)->Dump(sText);
      if (pszSeparator) sText += pszSeparator;
    }
    return sText;
  }

  // Begin line, elements each ended by ";" CR LF, end line; nothing at all
  // for an empty list.
  virtual CString& DumpBlock(CString& sText, LPCTSTR pszBeginSuffix, LPCTSTR pszEndSuffix) {
    if (this->GetSize() == 0) return sText;
    sText.Preallocate(sText.GetLength() + 11 * this->GetSize());
    DumpBeginBlock(GetObjectName(), sText, pszBeginSuffix);
    DumpElements(sText, ";\r\n");
    return DumpEndBlock(GetObjectName(), sText, pszEndSuffix);
  }

  // Deletes every element and empties the list.
  void DeleteElements() {
    for (int i = 0; i < this->GetSize(); ++i) delete this->GetAt(i);
    this->RemoveAll();
  }

 protected:
  // Reads the entries of the list block from pszEntries on, one per ";":
  // each entry is read positionally (within its own entry) into a new
  // element, kept when it consumed anything. Stops at the end tag pEndTag.
  // Returns the position after the first end line that follows the entries.
  LPCTSTR ReadEntries(LPCTSTR pszEntries, LPCTSTR pEndTag) {
    LPCTSTR p = pszEntries;
    for (;;) {
      LPCTSTR pSemi = ledgerly::FindChar(p, nullptr, ';');
      if (!pSemi || pEndTag < p || pEndTag < pSemi) break;
      TYPE* pElement = new TYPE;
      if (pElement->CreateIndirect(p, pSemi) != p) this->Add(pElement);
      else delete pElement;
      p = pSemi + 1;
    }
    CString sName;
    return ParseEndBlock(sName, p);
  }

  // The list block of the text (tags searched from its start): FALSE with
  // the text returned when it is missing.
  LPCTSTR ReadListBlock(LPCTSTR pszText) {
    if (!pszText) return nullptr;
    LPCTSTR pFields, pEnd;
    if (!Parse_FindBlock(GetObjectName(), pszText, pFields, pEnd)) return pszText;
    CString sName;
    if (!pFields) return ParseEndBlock(sName, pszText);
    return ReadEntries(pFields, pEnd);
  }
};
