// Opening a document with the program associated with its kind.
//
// The association of a file name ending (".htm") is looked for first in the
// settings store, as the system registers it: HKEY_CLASSES_ROOT\.htm names a
// class, whose "shell\open\command" holds the command line ("%1" or "%L"
// stands for the document; without either the document is added as the
// last argument). Then in the user's desktop defaults: the file's MIME type
// from the shared MIME globs, the first installed application that a
// mimeapps.list names for it under [Default Applications], and that
// application's Exec line (%f %F %u %U stand for the document; without one
// it is added as the last argument).
//
// The document is handed over as one argument, with its full path; the
// program is started with that argument vector and never through a shell.
//
// Results are those of the system's shell: above 32 on success, else one of
// the SE_ERR_ codes (2 no such file, 3 no such folder, 5 access denied,
// 27 association incomplete, 31 no association).
#pragma once

#include "base/Types.h"

#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_SHARE 26
#define SE_ERR_ASSOCINCOMPLETE 27
#define SE_ERR_DDETIMEOUT 28
#define SE_ERR_DDEFAIL 29
#define SE_ERR_DDEBUSY 30
#define SE_ERR_NOASSOC 31
#define SE_ERR_DLLNOTFOUND 32

// The program that opens lpFile (relative to lpDirectory when given, else to
// the current folder): its full path into lpResult (MAX_PATH characters),
// empty on failure. The document must exist.
HINSTANCE FindExecutable(LPCSTR lpFile, LPCSTR lpDirectory, LPSTR lpResult);
// Opens lpFile ("open" or null verb only; anything else gives
// SE_ERR_NOASSOC) with its associated program, in lpDirectory (else the
// current folder). lpParameters and nShowCmd are not passed to a document's
// program.
HINSTANCE ShellExecute(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters, LPCSTR lpDirectory,
                       INT nShowCmd);

namespace qor::kernel {

// FindExecutable asking the settings store only, never the desktop's
// defaults: for callers that start the program found and end it again,
// which must not reach a program the user runs for himself.
HINSTANCE FindExecutableInStore(LPCSTR lpFile, LPCSTR lpDirectory, LPSTR lpResult);

}  // namespace qor::kernel
