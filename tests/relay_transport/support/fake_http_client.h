// An HttpClient that answers from a list of prepared exchanges and keeps the
// requests it was given: for the transport rules that a real server cannot
// produce on purpose (a header value with a trailing blank, say).
#pragma once

#include <deque>
#include <mutex>
#include <vector>

#include "net/http_client.h"

namespace velloran {

class FakeHttpClient : public HttpClient {
 public:
  std::deque<HttpExchange> answers;
  std::vector<HttpRequest> sent;

  HttpExchange perform(const HttpRequest& request) override {
    std::lock_guard lock(mutex_);
    sent.push_back(request);
    if (answers.empty()) return HttpExchange{};
    HttpExchange next = std::move(answers.front());
    answers.pop_front();
    return next;
  }

  // A complete answer with these headers and body.
  static HttpExchange answer(uint16_t status, std::string body,
                             std::vector<HttpHeader> headers = {}) {
    HttpExchange out;
    out.head_received = true;
    out.complete = true;
    out.status = status;
    out.body = std::move(body);
    out.headers = std::move(headers);
    return out;
  }

 private:
  std::mutex mutex_;
};

}  // namespace velloran
