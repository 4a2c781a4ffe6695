// The inbox program's entry: the arguments after the program's name, joined
// by blanks, are its command line.
#include "InboxApp.h"

#include <string>

CInboxApp theApp;

int main(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) line += (i > 1 ? " " : "") + std::string(argv[i]);
  return AfxWinMain(nullptr, nullptr, line.data(), SW_SHOWNORMAL);
}
