// The viewer program: its one application object and the entry that hands
// the command line to the framework.
#include "QmViewerApp.h"

#include "kernel/Process.h"

CQmViewerApp theApp;

int main(int, char**) { return AfxWinMain(nullptr, nullptr, ::GetCommandLine(), SW_SHOWNORMAL); }
