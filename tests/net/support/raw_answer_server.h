// A TCP server on 127.0.0.1 that answers every connection with the same raw
// bytes and then closes it: for the answers no HTTP library writes (an
// interim head and nothing after it, a head cut short).
#pragma once

#include <cstdint>
#include <string>
#include <thread>

namespace velloran::testing {

class RawAnswerServer {
 public:
  // Binds a free port and serves in the background at once. Each connection
  // has its request head read, gets `answer`, and is closed.
  explicit RawAnswerServer(std::string answer);
  ~RawAnswerServer();
  RawAnswerServer(const RawAnswerServer&) = delete;
  RawAnswerServer& operator=(const RawAnswerServer&) = delete;

  // "http://127.0.0.1:<port>".
  std::string origin() const;

 private:
  void serve();

  const std::string answer_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace velloran::testing
