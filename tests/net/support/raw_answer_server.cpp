/*
 * Runs a TCP listener on a system-chosen loopback port, with one background thread that answers
 * every connection the same way. For each connection it accepts, the thread waits for the request
 * head, sends the fixed answer and closes the connection. The constructor binds, listens and
 * starts that thread. The destructor shuts the listener down, which makes accept fail and ends the
 * loop, then joins and closes. Connections are handled one after another, so a second client waits
 * until the first has been answered.
 */
#include "net/support/raw_answer_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace velloran::testing {
namespace {

// A request head longer than this is not waited for to its end.
constexpr size_t kMaxRequestHeadBytes = 64 * 1024;

// Reads from `fd` until the blank line that ends a request head, the peer's
// end, or kMaxRequestHeadBytes.
void read_request_head(int fd) {
  std::string head;
  char buffer[4096];
  // The head is thrown away. Reading it only lets the client finish sending before the answer
  // arrives.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxRequestHeadBytes) {
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    // If the peer closes or an error occurs, the wait ends and the answer is still sent.
    if (n <= 0) return;
    head.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace

RawAnswerServer::RawAnswerServer(std::string answer) : answer_(std::move(answer)) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The zeroed port makes bind choose a free one, which getsockname then reads back into address.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, SOMAXCONN) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listener_ >= 0) close(listener_);
    throw std::runtime_error("cannot listen on a loopback port");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

RawAnswerServer::~RawAnswerServer() {
  shutdown(listener_, SHUT_RDWR);  // wakes the accept below
  thread_.join();
  close(listener_);
}

std::string RawAnswerServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

void RawAnswerServer::serve() {
  for (;;) {
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    // This fails once the destructor has shut the listener down, and that ends the thread.
    if (fd < 0) return;
    read_request_head(fd);
    size_t sent = 0;
    while (sent < answer_.size()) {
      // MSG_NOSIGNAL stops a client that has gone away from raising SIGPIPE. The loop resumes
      // after partial sends.
      ssize_t n = send(fd, answer_.data() + sent, answer_.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    close(fd);
  }
}

}  // namespace velloran::testing
