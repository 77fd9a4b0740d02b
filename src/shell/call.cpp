/*
 * Wraps a command's JSON text in answer envelopes and gives each Call a one-shot answer. resolve
 * and reject both go through answer, which takes the responder out before sending. The destructor
 * rejects a call that still holds its responder.
 */
#include "shell/call.h"

namespace velloran {

std::string resolve_envelope(std::string_view json_text) {
  std::string out = "{\"ok\":true,\"value\":";
  out += json_text;
  out += '}';
  return out;
}

std::string reject_envelope(std::string_view json_text) {
  std::string out = "{\"ok\":false,\"error\":";
  out += json_text;
  out += '}';
  return out;
}

std::string json_string(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

Call::Call(std::string name, Json args, std::unique_ptr<Responder> responder)
    : name_(std::move(name)), args_(std::move(args)), responder_(std::move(responder)) {}

Call::~Call() {
  // The message is sent as a JSON string, so the page sees a bare string rejection.
  if (responder_ != nullptr) reject_with_text("Command " + name_ + " ended without an answer");
}

void Call::resolve(std::string_view json_text) { answer(resolve_envelope(json_text)); }

void Call::reject(std::string_view json_text) { answer(reject_envelope(json_text)); }

void Call::answer(std::string envelope) {
  if (responder_ == nullptr) return;
  // Moving the responder out first makes answered() true before send runs, so any later answer
  // returns early.
  std::unique_ptr<Responder> responder = std::move(responder_);
  responder->send(std::move(envelope));
}

}  // namespace velloran
