// CFxModality: the modality of an image or a series as a type number, read
// through the process-wide modality table (type, two-letter code,
// description). A row's type equals its position in the table.
#pragma once

#include "base/Object.h"

struct FxModalityDescType {
  int nType;
  char szCode[3];
  char szDescription[81];
};

class AFX_EXT_CLASS CFxModality {
 public:
  CFxModality() = default;
  CFxModality(const CFxModality&) = default;
  CFxModality& operator=(const CFxModality&) = default;

  // --- virtual operations (their order is fixed for derived libraries) ---
  virtual int GetType() const;
  // Type 0, then the type of the first row whose code equals the text
  // exactly (case matters); null gives 0.
  virtual int SetType(const char* pszCode);
  // Stores any number.
  virtual int SetType(int nType);
  // The code of the row at the type's position; a type outside the table
  // answers row 0's code, an empty table the empty text. Never null.
  virtual const char* GetTag() const;
  // After the operations, so that their slots stay where they are.
  virtual ~CFxModality() = default;

  // The type of the first row whose code equals the text exactly, else 0.
  static int GetType(const char* pszCode);

  // The table in use (initially the built-in one of 7 rows). A null table
  // or a negative size installs an empty table.
  static void SetDescTable(const FxModalityDescType* pTable, int nSize);
  static const FxModalityDescType* GetDescTable();
  static int GetDescSize();

  // The process-wide current descriptor (initially one of type 0 that the
  // library owns). Set answers the previous one; null puts the library's
  // own back.
  static CFxModality* Get();
  static CFxModality* Set(CFxModality* pModality);

 private:
  int m_nType = 0;
};
