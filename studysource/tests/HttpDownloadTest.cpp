// Downloads against a one-shot server on the loopback address.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "Underlay/QorBackendAbstraction.h"

namespace {

// Accepts one connection on 127.0.0.1, reads the request and answers with
// the given bytes.
class LoopbackServer {
 public:
  explicit LoopbackServer(std::string answer) : m_answer(std::move(answer)) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, which getsockname reads back below for the URL.
    addr.sin_port = 0;
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(m_fd, 1);
    socklen_t len = sizeof addr;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    // Started only once the socket listens and the port is known, so a client may connect as soon
    // as the constructor returns.
    m_thread = std::thread([this] { Serve(); });
  }
  ~LoopbackServer() {
    // Waits until the one connection has been served, so each server needs a client that connects;
    // otherwise accept, and with it this join, would not return. The socket is closed afterwards
    // because the thread still uses it.
    m_thread.join();
    ::close(m_fd);
  }
  std::string URL(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
  // Filled by the server thread before it sends its answer, so it is to be read after the download
  // has returned.
  const std::string& Request() const { return m_request; }

 private:
  void Serve() {
    int client = ::accept(m_fd, nullptr, nullptr);
    if (client < 0) return;
    char buffer[4096];
    // The request may arrive in several pieces, so reading goes on until the blank line that ends
    // the headers, or until the client closes or an error occurs.
    while (m_request.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      m_request.append(buffer, static_cast<size_t>(n));
    }
    ::send(client, m_answer.data(), m_answer.size(), MSG_NOSIGNAL);
    ::close(client);
  }
  std::string m_answer;
  std::string m_request;
  int m_fd = -1;
  int m_port = 0;
  std::thread m_thread;
};

TEST(HttpDownloadTest, DownloadsTheBodyOfAnOkAnswer) {
  // Far more than one receive usually delivers, so the body has to be put together from many
  // reads. The different first byte would show a shifted start.
  std::string body(200000, 'x');
  body[0] = 'A';
  LoopbackServer server("HTTP/1.1 200 OK\r\nContent-Length: 200000\r\nContent-Type: application/octet-stream\r\n\r\n" +
                        body);
  BYTE* data = nullptr;
  int length = 0;
  double open = -1, total = -1;
  ASSERT_EQ(CQorBackendAbstraction::ExecHTTPCommand(server.URL("/study/1?x=2").c_str(), &data, &length, &open, &total),
            1);
  EXPECT_EQ(length, 200000);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 200000), body);
  // A zero byte follows the data and is not counted in the length.
  EXPECT_EQ(data[length], 0);
  EXPECT_GE(total, open);
  std::free(data);
  // Searching backwards from position 0 can match only at the start, so this tests a prefix.
  EXPECT_EQ(server.Request().rfind("GET /study/1?x=2 HTTP/1.0\r\nHost: 127.0.0.1\r\n", 0), 0u);
}

TEST(HttpDownloadTest, FailedAnswersGiveNoData) {
  // Status 200 alone is not enough: a body of 5 bytes where 100 were announced fails, and so does
  // a chunked answer.
  const char* answers[] = {
      "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found",
      "HTTP/1.1 500 Oops\r\n\r\n",
      "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort",  // cut off
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
      "garbage without headers",
  };
  for (const char* answer : answers) {
    SCOPED_TRACE(answer);
    // A server answers a single connection, so each case needs its own.
    LoopbackServer server(answer);
    BYTE* data = nullptr;
    // A value no download would give, which shows that a failed call leaves the length untouched.
    int length = -7;
    testing::internal::CaptureStderr();
    EXPECT_EQ(CQorBackendAbstraction::ExecHTTPCommand(server.URL("/").c_str(), &data, &length, nullptr, nullptr), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, -7);
  }
}

TEST(HttpDownloadTest, BadURLsAndRefusedConnections) {
  int port;
  {
    // A port that was free a moment ago and has no listener now.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    ::close(fd);
  }
  // In turn: a scheme other than http, no host, a port that is not a number, a user part, and a
  // well-formed URL whose port has no listener. The first four are refused for their form.
  const std::string urls[] = {"ftp://127.0.0.1/x", "http://", "http://127.0.0.1:port/", "http://user@127.0.0.1/",
                              "http://127.0.0.1:" + std::to_string(port) + "/"};
  for (const std::string& url : urls) {
    BYTE* data = nullptr;
    int length = 0;
    // Takes up what the failing call writes to stderr, to keep it out of the test output.
    testing::internal::CaptureStderr();
    EXPECT_EQ(CQorBackendAbstraction::ExecHTTPCommand(url.c_str(), &data, &length, nullptr, nullptr), 0) << url;
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(data, nullptr);
  }
}

}  // namespace
