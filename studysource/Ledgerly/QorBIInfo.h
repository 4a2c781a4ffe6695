// Field operations of the record text and the generic record.
//
// Named fields are lines "Name=value;" + CR LF; positional fields are
// "value|". A text list or number list writes each element followed by ",".
// Nothing is escaped: values must not hold their own terminator, CR LF,
// "BEGIN_" or "END_".
//
// Every Parse operation takes an optional end bound: a named field is looked
// up only before it, so that a field missing from one block is never taken
// from the block that follows. nullptr means the end of the text.
#pragma once

#include "base/Collections.h"
#include "base/DateTime.h"
#include "base/String.h"
#include "Ledgerly/QorBIInfoBlock.h"

typedef CArray<int, int> CQorBIIntArray;

// Date forms of the record text (English month names whatever the locale).
#define QORBI_DATETIME_FORMAT "%Y %b %d %H:%M"
#define QORBI_DATE_FORMAT "%Y %b %d"

class CQorBIInfo : public CQorBIInfoBlock {
 public:
  LPCTSTR GetObjectName() const override { return "GENERIC_INFO"; }

  // Named fields; empty texts, empty lists, a zero character and dates that
  // are not valid are not written; numbers always are.
  static CString& DumpVariable(LPCTSTR pszName, const CString& sValue, CString& sText);
  static CString& DumpVariable(LPCTSTR pszName, LPCTSTR pszValue, CString& sText);
  static CString& DumpVariable(LPCTSTR pszName, int nValue, CString& sText);
  static CString& DumpVariable(LPCTSTR pszName, char cValue, CString& sText);
  static CString& DumpVariable(LPCTSTR pszName, const COleDateTime& dtValue, CString& sText, LPCTSTR pszFormat);
  static CString& DumpVariable(LPCTSTR pszName, const CStringArray& saValue, CString& sText);
  static CString& DumpVariable(LPCTSTR pszName, const CQorBIIntArray& anValue, CString& sText);

  // Positional values, each followed by "|"; always written (a date that is
  // not valid as an empty value).
  static CString& DumpValue(const CString& sValue, CString& sText);
  static CString& DumpValue(LPCTSTR pszValue, CString& sText);
  static CString& DumpValue(int nValue, CString& sText);
  static CString& DumpValue(char cValue, CString& sText);
  static CString& DumpValue(const COleDateTime& dtValue, CString& sText, LPCTSTR pszFormat);
  static CString& DumpValue(const CStringArray& saValue, CString& sText);
  static CString& DumpValue(const CQorBIIntArray& anValue, CString& sText);

  // Named field: the first occurrence of the name at or after the text, the
  // first "=" after it, one blank skipped, the value up to the terminator.
  // Returns the position after the terminator, or the text unchanged when the
  // field is not there (the value then reads as empty: texts empty, numbers
  // 0, dates invalid, characters and lists unchanged).
  static LPCTSTR ParseVariable(LPCTSTR pszName, CString& sValue, LPCTSTR pszText, char cTerminator,
                               LPCTSTR pszEnd = nullptr);
  static LPCTSTR ParseVariable(LPCTSTR pszName, int& nValue, LPCTSTR pszText, char cTerminator,
                               LPCTSTR pszEnd = nullptr);
  static LPCTSTR ParseVariable(LPCTSTR pszName, char& cValue, LPCTSTR pszText, char cTerminator,
                               LPCTSTR pszEnd = nullptr);
  static LPCTSTR ParseVariable(LPCTSTR pszName, COleDateTime& dtValue, LPCTSTR pszText, char cTerminator,
                               LPCTSTR pszEnd = nullptr);
  static LPCTSTR ParseVariable(LPCTSTR pszName, CStringArray& saValue, LPCTSTR pszText, char cTerminator,
                               LPCTSTR pszEnd = nullptr);
  static LPCTSTR ParseVariable(LPCTSTR pszName, CQorBIIntArray& anValue, LPCTSTR pszText, char cTerminator,
                               LPCTSTR pszEnd = nullptr);

  // Positional value: tab, CR and LF at its start are skipped, the value runs
  // to the separator, the position after the separator is returned. Without
  // a separator (before the bound) the value is empty and the text returned.
  static LPCTSTR ParseValue(CString& sValue, LPCTSTR pszText, char cSeparator, LPCTSTR pszEnd = nullptr);
  static LPCTSTR ParseValue(int& nValue, LPCTSTR pszText, char cSeparator, LPCTSTR pszEnd = nullptr);
  static LPCTSTR ParseValue(COleDateTime& dtValue, LPCTSTR pszText, char cSeparator, LPCTSTR pszEnd = nullptr);
  static LPCTSTR ParseValue(CStringArray& saValue, LPCTSTR pszText, char cSeparator, LPCTSTR pszEnd = nullptr);
  static LPCTSTR ParseValue(CQorBIIntArray& anValue, LPCTSTR pszText, char cSeparator, LPCTSTR pszEnd = nullptr);

  // A named field written as Name = "value"; (blanks around "=", the value
  // in double quotes).
  static LPCTSTR ParseQuotedVariable(LPCTSTR pszName, CString& sValue, LPCTSTR pszText, char cTerminator,
                                     LPCTSTR pszEnd = nullptr);

  // Date conversion of the record text: the forms written here ("%Y %b %d
  // %H:%M", "%Y %b %d") with English month names, else the platform's date
  // parser. An empty or unreadable text gives an invalid date.
  static COleDateTime ParseDateText(const CString& sValue);

 protected:
  // Finds the block named pszName: the begin and end tags are searched from
  // the start of the text. FALSE when either is missing or the end tag does
  // not follow the begin tag. Otherwise pszFields is the position after the
  // begin line (nullptr when that line is unreadable) and pszEnd the end tag,
  // before which the block's named fields lie.
  static BOOL Parse_FindBlock(LPCTSTR pszName, LPCTSTR pszText, LPCTSTR& pszFields, LPCTSTR& pszEnd);
};
