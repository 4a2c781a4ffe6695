// The framework's file classes over the kernel's file handles: CFile (raw
// bytes), CStdioFile (lines, with the CR LF line ends of text files) and the
// exception both throw, CFileException.
//
// Failures of Read, Write, Seek, SetLength and Flush throw a CFileException*
// that the catcher ends with Delete(). Open answers FALSE instead, filling
// the caller's CFileException when one is given. Paths go through the
// platform's resolver (`\` or `/`, case-insensitive components); the share
// modes are the kernel's (see kernel/FileSystem.h).
#pragma once

#include "base/FrameworkException.h"
#include "base/Object.h"
#include "base/String.h"
#include "kernel/FileSystem.h"

#include <vector>

class CFileException : public CException {
  DECLARE_DYNAMIC(CFileException)

 public:
  enum {
    none = 0,
    genericException = 1,
    fileNotFound = 2,
    badPath = 3,
    tooManyOpenFiles = 4,
    accessDenied = 5,
    invalidFile = 6,
    removeCurrentDir = 7,
    directoryFull = 8,
    badSeek = 9,
    hardIO = 10,
    sharingViolation = 11,
    lockViolation = 12,
    diskFull = 13,
    endOfFile = 14,
  };

  explicit CFileException(int cause = none, LONG lOsError = -1, LPCTSTR lpszFileName = nullptr);

  // "<file name>: <text>", the text being the system's for m_lOsError or,
  // without one, that of the cause.
  BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const override;

  // The cause for a system error code.
  static int OsErrorToException(LONG lOsError);
  [[noreturn]] static void ThrowOsError(LONG lOsError, LPCTSTR lpszFileName = nullptr);

  int m_cause;
  LONG m_lOsError;
  CString m_strFileName;
};

[[noreturn]] void AfxThrowFileException(int cause, LONG lOsError = -1, LPCTSTR lpszFileName = nullptr);

class CFile : public CObject {
  DECLARE_DYNAMIC(CFile)

 public:
  enum OpenFlags {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    shareCompat = 0x0000,  // as shareExclusive
    shareExclusive = 0x0010,
    shareDenyWrite = 0x0020,
    shareDenyRead = 0x0030,
    shareDenyNone = 0x0040,
    modeNoInherit = 0x0080,
    modeCreate = 0x1000,
    modeNoTruncate = 0x2000,
    typeText = 0x4000,    // CStdioFile only
    typeBinary = 0x8000,  // CStdioFile only
    osWriteThrough = 0x10000,
  };
  enum SeekPosition { begin = 0, current = 1, end = 2 };

  CFile();
  // Opens at once; throws a CFileException* on failure.
  CFile(LPCTSTR lpszFileName, UINT nOpenFlags);
  // Closes the file; errors are not reported here.
  ~CFile() override;
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;

  virtual BOOL Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError = nullptr);
  // Reads up to nCount bytes; fewer only at the end of the file.
  virtual UINT Read(void* lpBuf, UINT nCount);
  virtual void Write(const void* lpBuf, UINT nCount);
  virtual ULONGLONG Seek(LONGLONG lOff, UINT nFrom);
  void SeekToBegin() { Seek(0, begin); }
  ULONGLONG SeekToEnd() { return Seek(0, end); }
  virtual ULONGLONG GetPosition() const;
  virtual ULONGLONG GetLength() const;
  virtual void SetLength(ULONGLONG dwNewLen);
  virtual void Flush();
  // Closes the file; throws when closing fails.
  virtual void Close();
  // Closes the file, ignoring every failure.
  virtual void Abort();

  CString GetFilePath() const { return m_strFileName; }
  // The name after the last `\` or `/` of the path.
  CString GetFileName() const;

  HANDLE m_hFile;

 protected:
  [[noreturn]] void ThrowLastError() const;

  CString m_strFileName;
};

class CStdioFile : public CFile {
  DECLARE_DYNAMIC(CStdioFile)

 public:
  CStdioFile() = default;
  CStdioFile(LPCTSTR lpszFileName, UINT nOpenFlags);
  ~CStdioFile() override;

  // Without typeBinary the file is a text file: CR LF reads as "\n" and
  // "\n" is written as CR LF. typeBinary keeps every byte as it is.
  BOOL Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError = nullptr) override;

  // The next line without its line end; FALSE at the end of the file with
  // nothing left to read.
  virtual BOOL ReadString(CString& rString);
  // The next line with its "\n", cut to nMax - 1 characters; null at the end.
  virtual LPTSTR ReadString(LPTSTR lpsz, UINT nMax);
  virtual void WriteString(LPCTSTR lpsz);

  UINT Read(void* lpBuf, UINT nCount) override;
  void Write(const void* lpBuf, UINT nCount) override;
  ULONGLONG Seek(LONGLONG lOff, UINT nFrom) override;
  ULONGLONG GetPosition() const override;
  ULONGLONG GetLength() const override;
  void SetLength(ULONGLONG dwNewLen) override;
  void Flush() override;
  void Close() override;
  void Abort() override;

 private:
  // The next byte of the file after text translation, or -1 at the end.
  int NextChar();
  int PeekRaw();
  bool FillBuffer();
  // Gives unread buffered bytes back to the file position.
  void DropBuffer();

  bool m_bText = true;
  std::vector<char> m_buffer;
  size_t m_nNext = 0;
};
