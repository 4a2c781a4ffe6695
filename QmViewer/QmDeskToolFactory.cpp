// The desk's tool-window factory: one window class per tool.
#include "QmDesk.h"

#include "QmAnnotateDlg.h"
#include "QmGlassDlg.h"
#include "QmLevelDlg.h"
#include "QmLinkDlg.h"
#include "QmPrintDlg.h"
#include "QmRotateDlg.h"
#include "QmSendDlg.h"
#include "QmStackDlg.h"
#include "QmTileDlg.h"
#include "QmZoomDlg.h"

CQmToolDlg* QmDeskNewToolWindow(unsigned nCode, CWnd* pOwner) {
  // The print and send windows are asked for by no desk; they are made when
  // asked all the same.
  switch (static_cast<int>(nCode & 0xFFFF0000u)) {
    case GL_CMD_ZOOM: return new CQmZoomDlg(pOwner);
    case GL_CMD_LEVEL: return new CQmLevelDlg(pOwner);
    case GL_CMD_STACK: return new CQmStackDlg(pOwner);
    case GL_CMD_TILE: return new CQmTileDlg(pOwner);
    case GL_CMD_ROTATE: return new CQmRotateDlg(pOwner);
    case GL_CMD_GLASS: return new CQmGlassDlg(pOwner);
    case GL_CMD_ANNOTATE: return new CQmAnnotateDlg(pOwner);
    case GL_CMD_LINK: return new CQmLinkDlg(pOwner);
    case GL_CMD_SEND: return new CQmSendDlg(pOwner);
    case GL_CMD_PRINT: return new CQmPrintDlg(pOwner);
    default: return nullptr;
  }
}
