// A responder that records every envelope and the thread it arrived on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/call.h"

namespace velloran::testing {

// Answers is shared between a test and its FakeResponder through a shared_ptr. mu guards list, and
// cv is signalled after each push so that wait_for can wake up.
struct Answers {
  struct Answer {
    std::string envelope;
    std::thread::id thread;
  };

  std::mutex mu;
  std::condition_variable cv;
  std::vector<Answer> list;

  // Waits until `count` answers arrived; false on timeout.
  bool wait_for(size_t count, std::chrono::seconds limit = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(mu);
    // The predicate is checked again under the lock, so answers that arrived before the call still
    // count and spurious wakeups are ignored.
    return cv.wait_for(lock, limit, [&] { return list.size() >= count; });
  }
  std::vector<Answer> snapshot() {
    std::lock_guard<std::mutex> lock(mu);
    // Returns a copy taken under the lock, so the caller can read it while more answers keep
    // arriving.
    return list;
  }
};

class FakeResponder : public Responder {
 public:
  explicit FakeResponder(std::shared_ptr<Answers> answers) : answers_(std::move(answers)) {}
  void send(std::string envelope) override {
    std::lock_guard<std::mutex> lock(answers_->mu);
    // Stores the id of the sending thread so tests can check which thread delivered each envelope.
    answers_->list.push_back({std::move(envelope), std::this_thread::get_id()});
    answers_->cv.notify_all();
  }

 private:
  std::shared_ptr<Answers> answers_;
};

inline std::unique_ptr<Responder> responder_for(const std::shared_ptr<Answers>& answers) {
  return std::make_unique<FakeResponder>(answers);
}

}  // namespace velloran::testing
