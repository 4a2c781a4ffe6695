// The file-open dialog: a modal window that lists the folders and the files
// of a folder that match the chosen filter, over the kernel's FindFirstFile.
// Confirming with an empty name answers the folder shown, so the same
// dialog also chooses folders.
//
// Tests script it the way they script message boxes: while a
// FileDialogScript exists, every dialog is recorded and answered from its
// queue without a window.
#pragma once

#include "base/Types.h"
#include "ui/Window.h"

#include <memory>
#include <string>
#include <vector>

#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_SHOWHELP 0x00000010
#define OFN_ENABLEHOOK 0x00000020
#define OFN_NOVALIDATE 0x00000100
#define OFN_ALLOWMULTISELECT 0x00000200
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_CREATEPROMPT 0x00002000
#define OFN_NOREADONLYRETURN 0x00008000
#define OFN_EXPLORER 0x00080000
#define OFN_NODEREFERENCELINKS 0x00100000
#define OFN_ENABLESIZING 0x00800000

#define CDERR_INITIALIZATION 0x0002
#define CDERR_STRUCTSIZE 0x0001
#define FNERR_INVALIDFILENAME 0x3002
#define FNERR_BUFFERTOOSMALL 0x3003

typedef UINT_PTR(CALLBACK* LPOFNHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagOFNA {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCSTR lpstrFilter;
  LPSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;
  LPSTR lpstrFile;
  DWORD nMaxFile;
  LPSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCSTR lpstrInitialDir;
  LPCSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  LPCSTR lpstrDefExt;
  LPARAM lCustData;
  LPOFNHOOKPROC lpfnHook;
  LPCSTR lpTemplateName;
  void* pvReserved;
  DWORD dwReserved;
  DWORD FlagsEx;
} OPENFILENAME, OPENFILENAMEA, *LPOPENFILENAME;

// TRUE with the chosen path in lpstrFile; FALSE when cancelled or on an
// error (CommDlgExtendedError tells which; 0 for a cancel).
BOOL GetOpenFileName(LPOPENFILENAME ofn);
DWORD CommDlgExtendedError();

namespace qor::controls {

// One dialog as the caller asked for it.
struct FileDialogRequest {
  HWND owner = nullptr;
  std::string title;
  std::string initialFolder;
  std::string initialName;
  std::vector<std::string> filters;  // description and pattern, alternately
  DWORD flags = 0;
};

class FileDialogScript {
 public:
  FileDialogScript();
  ~FileDialogScript();
  FileDialogScript(const FileDialogScript&) = delete;
  FileDialogScript& operator=(const FileDialogScript&) = delete;

  // Queues the path that the next dialog answers.
  void Choose(const std::string& path);
  // Queues a cancel; an empty queue cancels too.
  void Cancel();
  std::vector<FileDialogRequest> Shown() const;

  struct State;

 private:
  std::shared_ptr<State> m_state;
};

}  // namespace qor::controls
