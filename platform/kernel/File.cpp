/*
 * Wraps kernel file handles in objects that report failure by throwing. A CFile method makes its
 * kernel call and, if that fails, turns the last error into a cause code and throws a
 * heap-allocated CFileException. CStdioFile reads ahead in blocks, so the kernel's file position
 * usually runs ahead of the position the caller sees; m_buffer from m_nNext onward is that
 * difference. Reads pass through FillBuffer, while writing, seeking, resizing and flushing first
 * call DropBuffer to bring both positions together.
 */
#include "kernel/File.h"

#include "kernel/Errors.h"

#include <algorithm>
#include <cstring>
#include <string>

IMPLEMENT_DYNAMIC(CFileException, CException)
IMPLEMENT_DYNAMIC(CFile, CObject)
IMPLEMENT_DYNAMIC(CStdioFile, CFile)

// ---- CFileException ----------------------------------------------------------

CFileException::CFileException(int cause, LONG lOsError, LPCTSTR lpszFileName)
    : m_cause(cause), m_lOsError(lOsError), m_strFileName(lpszFileName) {}

// Several system codes share one cause, so the mapping cannot be reversed; m_lOsError keeps the
// exact code beside it.
int CFileException::OsErrorToException(LONG lOsError) {
  switch (lOsError) {
    case 0: return none;
    case ERROR_FILE_NOT_FOUND: return fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE: return badPath;
    case ERROR_TOO_MANY_OPEN_FILES: return tooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return accessDenied;
    case ERROR_INVALID_HANDLE: return invalidFile;
    case ERROR_NEGATIVE_SEEK: return badSeek;
    case ERROR_SHARING_VIOLATION: return sharingViolation;
    case ERROR_LOCK_VIOLATION: return lockViolation;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return diskFull;
    case ERROR_HANDLE_EOF: return endOfFile;
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE: return hardIO;
    default: return genericException;
  }
}

void CFileException::ThrowOsError(LONG lOsError, LPCTSTR lpszFileName) {
  throw new CFileException(OsErrorToException(lOsError), lOsError, lpszFileName);
}

void AfxThrowFileException(int cause, LONG lOsError, LPCTSTR lpszFileName) {
  throw new CFileException(cause, lOsError, lpszFileName);
}

BOOL CFileException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const {
  // Indexed by m_cause, so the order must match the enum in the header, from none (0) to endOfFile
  // (14).
  static const char* const causes[] = {
      "No error occurred.",
      "An unspecified error occurred.",
      "The file could not be found.",
      "All or part of the path is invalid.",
      "Too many files are open.",
      "Access to the file was denied.",
      "The file handle is invalid.",
      "The current working folder cannot be removed.",
      "There are no more directory entries.",
      "The file pointer could not be moved.",
      "A hardware error occurred.",
      "A sharing violation occurred.",
      "A locking violation occurred.",
      "The disk is full.",
      "The end of the file was reached.",
  };
  // The default code -1 and the success code 0 both skip the system text. Cause 13 with code -1
  // and the name "a.txt" gives "a.txt: The disk is full."
  std::string text = m_lOsError > 0 ? qor::kernel::SystemErrorText(static_cast<DWORD>(m_lOsError)) : "";
  if (text.empty()) text = m_cause >= 0 && m_cause <= endOfFile ? causes[m_cause] : causes[genericException];
  if (!m_strFileName.IsEmpty()) text = std::string(m_strFileName) + ": " + text;
  return CopyMessage(text.c_str(), lpszError, nMaxError, pnHelpContext);
}

// ---- CFile -------------------------------------------------------------------

CFile::CFile() : m_hFile(INVALID_HANDLE_VALUE) {}

CFile::CFile(LPCTSTR lpszFileName, UINT nOpenFlags) : m_hFile(INVALID_HANDLE_VALUE) {
  CFileException error;
  // During construction this call reaches CFile::Open even for a derived object, which is why
  // CStdioFile has a constructor of its own that opens the file itself.
  if (!Open(lpszFileName, nOpenFlags, &error))
    throw new CFileException(error.m_cause, error.m_lOsError, error.m_strFileName);
}

CFile::~CFile() {
  // Calls CloseHandle directly because Close can throw, and an exception leaving a destructor
  // would end the program.
  if (m_hFile != INVALID_HANDLE_VALUE) CloseHandle(m_hFile);
}

BOOL CFile::Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError) {
  if (m_hFile != INVALID_HANDLE_VALUE) Abort();
  m_strFileName = lpszFileName;
  DWORD access = 0;
  switch (nOpenFlags & 3) {
    case modeRead: access = GENERIC_READ; break;
    case modeWrite: access = GENERIC_WRITE; break;
    default: access = GENERIC_READ | GENERIC_WRITE; break;
  }
  DWORD share = 0;
  // The flags name what others are denied, the kernel takes what they are allowed, so the sense
  // flips: shareDenyWrite becomes FILE_SHARE_READ.
  switch (nOpenFlags & 0x70) {
    case shareDenyWrite: share = FILE_SHARE_READ; break;
    case shareDenyRead: share = FILE_SHARE_WRITE; break;
    case shareDenyNone: share = FILE_SHARE_READ | FILE_SHARE_WRITE; break;
    default: share = 0; break;  // shareExclusive and shareCompat
  }
  DWORD disposition = OPEN_EXISTING;
  // modeNoTruncate matters only together with modeCreate: both give OPEN_ALWAYS, which keeps
  // existing contents, while modeCreate alone empties the file.
  if (nOpenFlags & modeCreate) disposition = (nOpenFlags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | ((nOpenFlags & osWriteThrough) ? FILE_FLAG_WRITE_THROUGH : 0);
  HANDLE h = lpszFileName ? CreateFile(lpszFileName, access, share, nullptr, disposition, flags, nullptr)
                          : INVALID_HANDLE_VALUE;
  if (h == INVALID_HANDLE_VALUE) {
    // A null name never reaches the kernel, so no last error belongs to it and the code is
    // supplied here.
    const DWORD error = lpszFileName ? GetLastError() : static_cast<DWORD>(ERROR_INVALID_PARAMETER);
    if (pError) {
      pError->m_lOsError = static_cast<LONG>(error);
      pError->m_cause = CFileException::OsErrorToException(pError->m_lOsError);
      pError->m_strFileName = lpszFileName;
    }
    return FALSE;
  }
  m_hFile = h;
  return TRUE;
}

// Call it straight after the failed kernel call, since another one in between may replace the last
// error.
void CFile::ThrowLastError() const { CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), m_strFileName); }

UINT CFile::Read(void* lpBuf, UINT nCount) {
  if (nCount == 0) return 0;
  DWORD done = 0;
  // ReadFile loops until the count is met or the file ends, so a short result means end of file
  // and not a partial read.
  if (!ReadFile(m_hFile, lpBuf, nCount, &done, nullptr)) ThrowLastError();
  return done;
}

void CFile::Write(const void* lpBuf, UINT nCount) {
  if (nCount == 0) return;
  DWORD done = 0;
  if (!WriteFile(m_hFile, lpBuf, nCount, &done, nullptr)) ThrowLastError();
  if (done != nCount) AfxThrowFileException(CFileException::diskFull, ERROR_DISK_FULL, m_strFileName);
}

ULONGLONG CFile::Seek(LONGLONG lOff, UINT nFrom) {
  // Splits the offset into halves: -1 becomes high -1 and low 0xFFFFFFFF, which SetFilePointer
  // joins back into -1.
  LONG high = static_cast<LONG>(static_cast<ULONGLONG>(lOff) >> 32);
  const DWORD low = SetFilePointer(m_hFile, static_cast<LONG>(lOff), &high, nFrom);
  // 0xFFFFFFFF is also a valid low half, for example at position 4294967295, so the last error
  // decides. This relies on SetFilePointer setting ERROR_SUCCESS when it works.
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) ThrowLastError();
  return (static_cast<ULONGLONG>(static_cast<DWORD>(high)) << 32) | low;
}

ULONGLONG CFile::GetPosition() const {
  LONG high = 0;
  const DWORD low = SetFilePointer(m_hFile, 0, &high, FILE_CURRENT);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) ThrowLastError();
  return (static_cast<ULONGLONG>(static_cast<DWORD>(high)) << 32) | low;
}

ULONGLONG CFile::GetLength() const {
  DWORD high = 0;
  const DWORD low = GetFileSize(m_hFile, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) ThrowLastError();
  return (static_cast<ULONGLONG>(high) << 32) | low;
}

// SetEndOfFile cuts at the current position, so the position is moved there and then restored,
// held within the new length: from 100 with a new length of 40 it ends at 40, from 10 it returns
// to 10.
void CFile::SetLength(ULONGLONG dwNewLen) {
  const ULONGLONG position = GetPosition();
  Seek(static_cast<LONGLONG>(dwNewLen), begin);
  if (!SetEndOfFile(m_hFile)) ThrowLastError();
  Seek(static_cast<LONGLONG>(std::min(position, dwNewLen)), begin);
}

void CFile::Flush() {
  if (m_hFile != INVALID_HANDLE_VALUE && !FlushFileBuffers(m_hFile)) ThrowLastError();
}

void CFile::Close() {
  if (m_hFile == INVALID_HANDLE_VALUE) return;
  HANDLE h = m_hFile;
  // Cleared before CloseHandle so that the object counts as closed even if the call below throws,
  // and the destructor does not close the handle again.
  m_hFile = INVALID_HANDLE_VALUE;
  m_strFileName.Empty();
  if (!CloseHandle(h)) CFileException::ThrowOsError(static_cast<LONG>(GetLastError()));
}

void CFile::Abort() {
  if (m_hFile != INVALID_HANDLE_VALUE) CloseHandle(m_hFile);
  m_hFile = INVALID_HANDLE_VALUE;
  m_strFileName.Empty();
}

CString CFile::GetFileName() const {
  const std::string& path = m_strFileName.str();
  const size_t cut = path.find_last_of("\\/");
  // "C:\data\a.txt" has its last separator at index 7, so the result starts at index 8, "a.txt". A
  // path ending in a separator gives an empty name.
  return CString(cut == std::string::npos ? path.c_str() : path.c_str() + cut + 1);
}

// ---- CStdioFile ----------------------------------------------------------------

namespace {
constexpr size_t kStdioBlock = 64 * 1024;
}

CStdioFile::CStdioFile(LPCTSTR lpszFileName, UINT nOpenFlags) {
  CFileException error;
  if (!Open(lpszFileName, nOpenFlags, &error))
    throw new CFileException(error.m_cause, error.m_lOsError, error.m_strFileName);
}

CStdioFile::~CStdioFile() = default;

BOOL CStdioFile::Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError) {
  m_buffer.clear();
  m_nNext = 0;
  // Text mode is the default; typeText itself is never tested.
  m_bText = !(nOpenFlags & typeBinary);
  return CFile::Open(lpszFileName, nOpenFlags & ~static_cast<UINT>(typeText | typeBinary), pError);
}

// Reads a new block only once the old one is used up, since refilling earlier would lose unread
// bytes. At the end of the file the buffer stays empty, so a later call asks the kernel again and
// sees data appended meanwhile.
bool CStdioFile::FillBuffer() {
  if (m_nNext < m_buffer.size()) return true;
  m_buffer.resize(kStdioBlock);
  m_nNext = 0;
  const UINT got = CFile::Read(m_buffer.data(), static_cast<UINT>(m_buffer.size()));
  m_buffer.resize(got);
  return got > 0;
}

int CStdioFile::PeekRaw() {
  if (!FillBuffer()) return -1;
  // The cast keeps byte 0xFF at 255; as a signed char it would look like the -1 that marks the
  // end.
  return static_cast<unsigned char>(m_buffer[m_nNext]);
}

int CStdioFile::NextChar() {
  int c = PeekRaw();
  if (c < 0) return -1;
  ++m_nNext;
  // The CR is consumed before the peek, so a pair split across two blocks is still joined. A CR
  // without LF is returned unchanged.
  if (m_bText && c == '\r' && PeekRaw() == '\n') {
    ++m_nNext;
    return '\n';
  }
  return c;
}

void CStdioFile::DropBuffer() {
  if (m_nNext < m_buffer.size() && m_hFile != INVALID_HANDLE_VALUE) {
    // With 65536 bytes buffered and 100 consumed, the kernel position moves back by 65436.
    const LONGLONG unread = static_cast<LONGLONG>(m_buffer.size() - m_nNext);
    m_buffer.clear();
    m_nNext = 0;
    CFile::Seek(-unread, current);
  }
  m_buffer.clear();
  m_nNext = 0;
}

BOOL CStdioFile::ReadString(CString& rString) {
  std::string line;
  // Reading one character ahead of the loop tells an empty line (TRUE) from the end of the file
  // (FALSE). A last line without a line end still returns TRUE.
  int c = NextChar();
  if (c < 0) {
    rString.Empty();
    return FALSE;
  }
  while (c >= 0 && c != '\n') {
    line += static_cast<char>(c);
    c = NextChar();
  }
  rString = CString(line.data(), static_cast<int>(line.size()));
  return TRUE;
}

LPTSTR CStdioFile::ReadString(LPTSTR lpsz, UINT nMax) {
  if (!lpsz || nMax == 0) return nullptr;
  UINT n = 0;
  // Keeps one place for the terminator: with nMax 4, "abcdef\n" comes back as "abc", "def" and
  // "\n" over three calls.
  while (n + 1 < nMax) {
    const int c = NextChar();
    if (c < 0) break;
    lpsz[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  lpsz[n] = '\0';
  return n > 0 ? lpsz : nullptr;
}

void CStdioFile::WriteString(LPCTSTR lpsz) {
  if (lpsz) Write(lpsz, static_cast<UINT>(std::strlen(lpsz)));
}

UINT CStdioFile::Read(void* lpBuf, UINT nCount) {
  auto* out = static_cast<char*>(lpBuf);
  UINT n = 0;
  if (!m_bText) {
    while (n < nCount && FillBuffer()) {
      const size_t take = std::min<size_t>(nCount - n, m_buffer.size() - m_nNext);
      std::memcpy(out + n, m_buffer.data() + m_nNext, take);
      m_nNext += take;
      n += static_cast<UINT>(take);
    }
    return n;
  }
  // nCount counts translated characters, so the four bytes "a\r\nb" fill three places.
  while (n < nCount) {
    const int c = NextChar();
    if (c < 0) break;
    out[n++] = static_cast<char>(c);
  }
  return n;
}

void CStdioFile::Write(const void* lpBuf, UINT nCount) {
  // Without this the data would land after the read-ahead block instead of where the caller
  // stopped reading.
  DropBuffer();
  if (!m_bText) {
    CFile::Write(lpBuf, nCount);
    return;
  }
  const auto* in = static_cast<const char*>(lpBuf);
  std::string text;
  text.reserve(nCount + nCount / 16);
  for (UINT i = 0; i < nCount; ++i) {
    // Every LF gains a CR, whatever precedes it, so "\r\n" passed in is written as "\r\r\n".
    if (in[i] == '\n') text += '\r';
    text += in[i];
  }
  CFile::Write(text.data(), static_cast<UINT>(text.size()));
}

ULONGLONG CStdioFile::Seek(LONGLONG lOff, UINT nFrom) {
  DropBuffer();
  return CFile::Seek(lOff, nFrom);
}

// Kernel position less the unread bytes: 65536 - (65536 - 100) = 100. It counts raw file bytes,
// not translated characters.
ULONGLONG CStdioFile::GetPosition() const { return CFile::GetPosition() - (m_buffer.size() - m_nNext); }

ULONGLONG CStdioFile::GetLength() const { return CFile::GetLength(); }

void CStdioFile::SetLength(ULONGLONG dwNewLen) {
  DropBuffer();
  CFile::SetLength(dwNewLen);
}

void CStdioFile::Flush() {
  DropBuffer();
  CFile::Flush();
}

void CStdioFile::Close() {
  // The unread bytes need no handing back, as the position ends with the handle. They go first
  // because CFile::Close may throw.
  m_buffer.clear();
  m_nNext = 0;
  CFile::Close();
}

void CStdioFile::Abort() {
  m_buffer.clear();
  m_nNext = 0;
  CFile::Abort();
}
