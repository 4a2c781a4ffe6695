// The desktop bus: the user's processes see and drive each other's top-level
// windows, and the COM layer reaches other processes' class objects.
//
// Every process keeps a Unix socket "<pid>.sock" in the user's runtime folder
// ("$XDG_RUNTIME_DIR/qor", else "/tmp/qor-<uid>", mode 0700 and ours; a link,
// a foreign owner or a wider mode turns the bus off with a message). Both
// ends of every connection check that the peer is the same user.
//
// Through the window layer's seam, FindWindow, EnumWindows, EnumThreadWindows,
// GetWindowText, GetClassName, GetWindowThreadProcessId, IsWindow and
// IsWindowVisible see the other processes' top-level windows; a foreign
// handle is (pid << 32) | the owner's own handle. Only these messages cross:
// WM_COPYDATA (sent; at most 1 MiB, delivered with an uncounted zero byte
// after the data), WM_CLOSE, and WM_USER-range numbers that the receiving
// window declared with AcceptForeignMessage (lParam zeroed on
// request). ShowWindow, SetWindowPos (z-order,
// show, hide; no foreign insert-after window), BringWindowToTop and
// SetForegroundWindow become requests that the owner carries out. A send to a
// dead process fails at once, one to a hung process after the send time-out.
#pragma once

#include "base/Types.h"

#include <functional>
#include <string>
#include <vector>

namespace qor::desktop {

// Largest WM_COPYDATA payload that crosses.
constexpr DWORD kMaxCopyData = 1u << 20;

// Opens the runtime folder and starts listening; false when the bus is off.
// The window layer starts it with the first top-level window, COM with the
// first class object it publishes.
bool Start();
bool IsRunning();
// The runtime folder, or empty when it was refused.
std::string RuntimeFolder();

// Lets other processes send or post msg (WM_USER to 0x7FFF) to hwnd, a
// top-level window of this process. Every other WM_USER-range message from
// outside is refused and logged.
void AcceptForeignMessage(HWND hwnd, UINT msg);
// The same for a message whose lParam the window reads as nothing or as a
// pointer of its own process: what another process sends or posts reaches
// the handler with lParam 0 (wParam as sent).
enum class ForeignLParam { Keep, Zero };
void AcceptForeignMessage(HWND hwnd, UINT msg, ForeignLParam lParam);

// Keeps hwnd, a top-level window of this process, out of other processes'
// sight: it is not listed or described to them, and their messages and
// requests never reach it.
void KeepFromOtherProcesses(HWND hwnd);

// How long a send or a call to another process may take (30 s by default).
// A request that has begun must also arrive whole within it.
void SetSendTimeout(DWORD ms);
DWORD SendTimeout();
// How long look-ups (listing, describing a window, IsWindow), posts and class
// queries wait for a process (250 ms by default). The processes are asked in
// parallel; one that does not answer in time is left out of the listing, and
// its windows still exist for IsWindow while its socket lives.
void SetLookupTimeout(DWORD ms);
DWORD LookupTimeout();

// Services of the layers above: numbered requests between processes.
enum class CallStatus { Ok, Dead, Timeout, Refused };
// The handler runs on a connection thread of this process and returns the
// reply. peerPid names the calling process.
using ServiceHandler = std::function<std::string(DWORD peerPid, const std::string& request)>;
// Called on a connection thread when a process closed its last connection to
// us (it released what it held, or it ended).
using PeerGoneHandler = std::function<void(DWORD peerPid)>;
void SetServiceHandler(BYTE service, ServiceHandler handler, PeerGoneHandler gone = nullptr);
// Sends a request to process pid and waits for the reply (timeoutMs, 0 for the
// send time-out); the waiting thread serves messages sent to its own windows.
CallStatus CallService(DWORD pid, BYTE service, const std::string& request, std::string* reply, DWORD timeoutMs = 0);
// The same request to several processes at once (timeoutMs, 0 for the
// look-up time-out); one reply per process, in the order given.
struct PeerReply {
  DWORD pid = 0;
  CallStatus status = CallStatus::Dead;
  std::string reply;
};
std::vector<PeerReply> CallServiceAll(const std::vector<DWORD>& pids, BYTE service, const std::string& request,
                                      DWORD timeoutMs = 0);
// Inside a service handler: true when the calling process closed the
// connection (it gave up waiting or ended), so that its answer is not wanted.
bool CallerGone();
// The user's other processes on the bus (live sockets only).
std::vector<DWORD> Peers();

}  // namespace qor::desktop
