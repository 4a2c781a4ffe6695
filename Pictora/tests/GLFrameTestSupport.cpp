/*
 * Routes two user messages to MainWindow's recording handlers.
 */
#include "GLFrameTestSupport.h"

namespace frametest {

// Unlisted messages fall through to CWnd.
BEGIN_MESSAGE_MAP(MainWindow, CWnd)
ON_MESSAGE(WM_USER + 25, OnEngineCommand)
ON_MESSAGE(WM_USER + 18, OnDropNotice)
END_MESSAGE_MAP()

}  // namespace frametest
