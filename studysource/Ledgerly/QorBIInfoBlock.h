// Root of every study record: the begin and end lines of a record block.
//
// The record text is plain 8-bit text. A block opens with a line
// "BEGIN_<NAME> <suffix>" and closes with "END_<NAME> <suffix>", each ended
// by CR LF. Readers find tags and fields with plain substring searches and
// work in place on the caller's text: every read operation takes a position
// in a zero-terminated text and returns the position after what it consumed.
#pragma once

#include "base/String.h"

class CQorBIInfoBlock {
 public:
  CQorBIInfoBlock() = default;
  CQorBIInfoBlock(const CQorBIInfoBlock&) = default;
  CQorBIInfoBlock& operator=(const CQorBIInfoBlock&) = default;
  virtual ~CQorBIInfoBlock() = default;

  // The word that names the record's block.
  virtual LPCTSTR GetObjectName() const = 0;
  // Appends the record's text and returns the text.
  virtual CString& Dump(CString& sText);

  // "BEGIN_" (or "END_"), the name in upper case, a blank, the suffix, CR LF.
  static CString& DumpBeginBlock(LPCTSTR pszName, CString& sText, LPCTSTR pszSuffix = nullptr);
  static CString& DumpEndBlock(LPCTSTR pszName, CString& sText, LPCTSTR pszSuffix = nullptr);

  // First "BEGIN_<name>" / "END_<name>" anywhere in the text (the name is
  // taken as given), or nullptr.
  static LPCTSTR Parse_FindBeginBlockTag(LPCTSTR pszName, LPCTSTR pszText);
  static LPCTSTR Parse_FindEndBlockTag(LPCTSTR pszName, LPCTSTR pszText);

  // Reads the first begin (end) line of the text: the name after "BEGIN_"
  // ("END_") up to a blank or the line's end goes to sName, and the position
  // after the CR LF that ends the line is returned. A line without CR LF
  // returns the position given. Without any tag: the position after the
  // first CR LF, or the text itself.
  static LPCTSTR ParseBeginBlock(CString& sName, LPCTSTR pszText);
  static LPCTSTR ParseEndBlock(CString& sName, LPCTSTR pszText);

  double m_dDuration = 0.0;  // milliseconds; written in the begin line of studies and patients
};
