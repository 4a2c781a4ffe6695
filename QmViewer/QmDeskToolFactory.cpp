// The desk's tool-window factory: one window class per tool.
#include "QmDesk.h"

// The eight windows are built in their own files; until they are, the
// factory makes none and a desk holds no tool window.
CQmToolDlg* QmDeskNewToolWindow(unsigned, CWnd*) { return nullptr; }
