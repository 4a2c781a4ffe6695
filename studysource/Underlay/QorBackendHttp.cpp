// A small HTTP client for downloads: one GET over a plain socket, the
// status code checked, the body handed out whole.
#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Ledgerly/QorBILog.h"
#include "Underlay/QorBackendAbstraction.h"

namespace {

// Limits each single send or receive, not the whole download: a slow server that keeps sending may
// take longer.
constexpr int kTimeoutSeconds = 30;
// Counts the headers as well as the body. It also keeps the body's size well inside the int handed
// back through pnLength.
constexpr size_t kMaxDownload = 512u * 1024u * 1024u;

// The initial values stand for the parts that a URL may leave out.
struct CHttpURL {
  std::string host;
  std::string port = "80";
  std::string path = "/";
};

bool ParseURL(const char* pszURL, CHttpURL& url) {
  std::string s(pszURL);
  static const char kScheme[] = "http://";
  if (s.size() < sizeof kScheme - 1 || CString(s.substr(0, sizeof kScheme - 1)).CompareNoCase(kScheme) != 0)
    return false;
  s = s.substr(sizeof kScheme - 1);
  size_t slash = s.find('/');
  std::string authority = s.substr(0, slash);
  if (slash != std::string::npos) url.path = s.substr(slash);
  // User data before the host ("user@host") is not supported, so such a URL is refused.
  if (authority.empty() || authority.find('@') != std::string::npos) return false;
  // A v6 address contains colons itself, so the port is looked for only after the closing bracket.
  if (authority[0] == '[') {  // [v6 address]:port
    size_t close = authority.find(']');
    if (close == std::string::npos) return false;
    url.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return false;
      url.port = authority.substr(close + 2);
    }
  } else {
    size_t colon = authority.find(':');
    url.host = authority.substr(0, colon);
    if (colon != std::string::npos) url.port = authority.substr(colon + 1);
  }
  if (url.host.empty() || url.port.empty() || url.port.find_first_not_of("0123456789") != std::string::npos)
    return false;
  // The path goes into the request line as it stands; a blank or line break in it would end the
  // path early or start a new header line.
  return url.path.find_first_of("\r\n ") == std::string::npos;
}

// Owns one descriptor and closes it when destroyed, so each way out of the download releases it.
// Connect must have succeeded before SendAll or Receive is called, and a copy must not be made,
// since both objects would close the same descriptor.
class CSocket {
 public:
  ~CSocket() {
    if (m_fd >= 0) ::close(m_fd);
  }
  bool Connect(const CHttpURL& url) {
    addrinfo hints{};
    // Asks for v4 and v6 addresses alike; the loop below tries them in the order given until one
    // connects.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* pList = nullptr;
    if (::getaddrinfo(url.host.c_str(), url.port.c_str(), &hints, &pList) != 0) return false;
    for (addrinfo* p = pList; p; p = p->ai_next) {
      int fd = ::socket(p->ai_family, p->ai_socktype | SOCK_CLOEXEC, p->ai_protocol);
      if (fd < 0) continue;
      timeval tv{kTimeoutSeconds, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
      // The first connected socket is kept with its timeouts set; one that fails is closed before
      // the next address is tried.
      if (::connect(fd, p->ai_addr, p->ai_addrlen) == 0) {
        m_fd = fd;
        break;
      }
      ::close(fd);
    }
    ::freeaddrinfo(pList);
    return m_fd >= 0;
  }
  bool SendAll(const std::string& s) {
    size_t sent = 0;
    while (sent < s.size()) {
      // send may take only part of the text, so the loop continues from what was sent.
      // MSG_NOSIGNAL turns a connection closed by the server into an error return instead of a
      // SIGPIPE, which would by default end the process.
      ssize_t n = ::send(m_fd, s.data() + sent, s.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }
  // Bytes read, 0 at the end, -1 on an error.
  ssize_t Receive(char* pBuffer, size_t nSize) { return ::recv(m_fd, pBuffer, nSize, 0); }

 private:
  int m_fd = -1;
};

double Milliseconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// Value of a header field (name compared without regard to case), or empty.
std::string HeaderValue(const std::string& headers, const char* pszName) {
  size_t pos = 0;
  const size_t nName = std::strlen(pszName);
  // A field is looked for only after a line break, so the status line itself is not compared.
  while ((pos = headers.find("\r\n", pos)) != std::string::npos) {
    pos += 2;
    // The length is tested first to keep the index in range. The colon must follow the name
    // directly, so a longer field name that begins alike does not match.
    if (headers.size() - pos > nName && headers[pos + nName] == ':' &&
        CString(headers.substr(pos, nName)).CompareNoCase(pszName) == 0) {
      size_t start = headers.find_first_not_of(" \t", pos + nName + 1);
      size_t end = headers.find("\r\n", pos);
      if (start == std::string::npos || start > end) return std::string();
      return headers.substr(start, end - start);
    }
  }
  return std::string();
}

}  // namespace

int CQorBackendAbstraction::ExecHTTPCommand(LPCTSTR pszURL, BYTE** ppData, int* pnLength, double* pdOpenTime,
                                            double* pdTotalTime) {
  if (!pszURL || !ppData || !pnLength) return 0;
  const auto start = std::chrono::steady_clock::now();
  int nResult = 0;
  CHttpURL url;
  CSocket socket;
  PostStatusText(2, "Connecting ...");
  if (!ParseURL(pszURL, url)) {
    QORBI_LOG("ERROR: not an http URL: '%s'", pszURL);
    PostStatusText(2, "Connecting FAILED");
  } else if (!socket.Connect(url)) {
    if (pdOpenTime) *pdOpenTime = Milliseconds(start);
    QORBI_LOG("ERROR: cannot connect to %s:%s for '%s'", url.host.c_str(), url.port.c_str(), pszURL);
    PostStatusText(2, "Connecting FAILED");
  } else {
    if (pdOpenTime) *pdOpenTime = Milliseconds(start);
    // HTTP/1.0 with "Connection: close" lets the server mark the end of the answer by closing,
    // which the loop below takes as its normal end.
    std::string request = "GET " + url.path + " HTTP/1.0\r\nHost: " + url.host + "\r\nConnection: close\r\n\r\n";
    std::string response;
    bool bOk = socket.SendAll(request);
    char buffer[65536];
    while (bOk) {
      ssize_t n = socket.Receive(buffer, sizeof buffer);
      if (n == 0) break;
      // Tested before appending, so the response does not grow past the limit.
      if (n < 0 || response.size() + static_cast<size_t>(n) > kMaxDownload) {
        bOk = false;
        break;
      }
      response.append(buffer, static_cast<size_t>(n));
      // The rate is an average since the call began, connecting included: 2048 KBytes after 4
      // seconds show as 512 KB/s.
      double dSeconds = Milliseconds(start) / 1000.0;
      CString sStatus;
      sStatus.Format("Downloaded %4d KBytes at %d KB/s", static_cast<int>(response.size() / 1024),
                     dSeconds > 0 ? static_cast<int>(static_cast<double>(response.size()) / 1024.0 / dSeconds) : 0);
      PostStatusText(2, sStatus);
    }
    size_t headerEnd = response.find("\r\n\r\n");
    // Filled from the first line, so "HTTP/1.1 200 OK" gives 200. The version numbers are skipped
    // and not counted, hence the test for 1. Any status from 200 to 299 is accepted.
    int nStatus = 0;
    if (!bOk) {
      QORBI_LOG("ERROR: download of '%s' failed", pszURL);
    } else if (headerEnd == std::string::npos || std::sscanf(response.c_str(), "HTTP/%*d.%*d %d", &nStatus) != 1) {
      QORBI_LOG("ERROR: '%s' gave no HTTP answer", pszURL);
    } else if (nStatus < 200 || nStatus > 299) {
      QORBI_LOG("ERROR: '%s' answered with status %d", pszURL, nStatus);
    } else {
      // The 2 keeps the last field's line break, which HeaderValue needs to find the end of its
      // value; the body starts after all four characters.
      std::string headers = response.substr(0, headerEnd + 2);
      std::string body = response.substr(headerEnd + 4);
      std::string length = HeaderValue(headers, "Content-Length");
      std::string encoding = HeaderValue(headers, "Transfer-Encoding");
      char* pEnd = nullptr;
      // Without a Content-Length the body is measured against itself and passes. With one, a body
      // cut short or trailing characters after the number make the download fail.
      unsigned long long nLength = length.empty() ? body.size() : std::strtoull(length.c_str(), &pEnd, 10);
      // Nothing here decodes a transfer encoding, so a chunked body would reach the caller with
      // its chunk sizes mixed in.
      if (!encoding.empty() && CString(encoding).CompareNoCase("identity") != 0) {
        QORBI_LOG("ERROR: '%s' came with the transfer encoding '%s'", pszURL, encoding.c_str());
      } else if ((pEnd && *pEnd) || nLength != body.size()) {
        QORBI_LOG("ERROR: '%s' sent %zu bytes of %s", pszURL, body.size(), length.c_str());
      } else if (auto* pData = static_cast<BYTE*>(std::malloc(body.size() + 1))) {
        std::memcpy(pData, body.data(), body.size());
        // The zero lies beyond the counted length, so a text body can be read as a C string.
        pData[body.size()] = 0;
        *ppData = pData;
        *pnLength = static_cast<int>(body.size());
        nResult = 1;
      }
    }
  }
  // Reached after failures too, so the total time is set whenever the arguments were valid.
  if (pdTotalTime) *pdTotalTime = Milliseconds(start);
  PostStatusText(2, nullptr);
  return nResult;
}
