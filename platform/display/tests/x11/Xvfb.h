// A virtual screen for tests and benchmarks: Xvfb of 1920x1080 started on a
// free display number (-displayfd), split by RandR into two monitors of
// 960x1080, and killed by its process id.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The constructor forks the server, blocks on a pipe until it writes its display number, then
// connects and sets up the monitors. Failure shows only as a null Dpy(), so callers check that
// before they use the display. The destructor closes the connection first, then stops the server
// and waits for its process to end.
class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    // The parent gives up its write end so that the read below meets end of file if the child
    // exits without a number; with it open the read would block forever.
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);  // written once the server is ready
    close(fds[0]);
    if (number.empty()) return;
    m_name = ":" + number;
    m_dpy = XOpenDisplay(m_name.c_str());
    if (m_dpy) SplitMonitors();
  }
  ~Xvfb() {
    if (m_dpy) XCloseDisplay(m_dpy);
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
  }
  const std::string& Name() const { return m_name; }
  Display* Dpy() const { return m_dpy; }

 private:
  void SplitMonitors() {
    const ::Window root = DefaultRootWindow(m_dpy);
    XRRScreenResources* res = XRRGetScreenResources(m_dpy, root);
    RROutput output = res && res->noutput > 0 ? res->outputs[0] : 0;
    if (res) XRRFreeScreenResources(res);
    XRRMonitorInfo left{};
    left.name = XInternAtom(m_dpy, "LEFT", False);
    left.primary = True;
    left.x = 0;
    left.y = 0;
    left.width = 960;
    left.height = 1080;
    left.mwidth = 254;
    left.mheight = 285;
    left.noutput = output ? 1 : 0;
    left.outputs = output ? &output : nullptr;
    XRRSetMonitor(m_dpy, root, &left);
    // Starts as a copy of the left monitor, so size and y stay equal; x = 960 puts it where the
    // left one ends. The output, if there is one, stays with the left monitor.
    XRRMonitorInfo right = left;
    right.name = XInternAtom(m_dpy, "RIGHT", False);
    right.primary = False;
    right.x = 960;
    right.noutput = 0;
    right.outputs = nullptr;
    XRRSetMonitor(m_dpy, root, &right);
    XSync(m_dpy, False);
  }

  pid_t m_pid = -1;
  std::string m_name;
  Display* m_dpy = nullptr;
};

}  // namespace
