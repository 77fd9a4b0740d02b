/*
 * Wraps each page reply in a Responder, so route_page_message answers every message through the
 * reply that came with it.
 */
#include "app/page_bridge.h"

namespace velloran {
namespace {

class PageResponder : public Responder {
 public:
  explicit PageResponder(std::unique_ptr<PageReply> reply) : reply_(std::move(reply)) {}
  void send(std::string envelope) override { reply_->send(std::move(envelope)); }

 private:
  std::unique_ptr<PageReply> reply_;
};

}  // namespace

void handle_page_message(std::string text, std::unique_ptr<PageReply> reply, PageServices& services) {
  route_page_message(text, std::make_unique<PageResponder>(std::move(reply)), services);
}

}  // namespace velloran
