// One call from the page: the name, the argument object and the means to
// answer it exactly once. The answer travels as one envelope text,
// {"ok":true,"value":…} or {"ok":false,"error":…}, with the command's own JSON
// text placed inside as it is (never parsed and written again).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/json.h"

namespace velloran {

// Delivers an envelope to the page. The platform's implementation may be
// called on any thread and hands the envelope to the main thread itself.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void send(std::string envelope) = 0;
};

// The envelopes, with `json_text` inserted untouched.
std::string resolve_envelope(std::string_view json_text);
std::string reject_envelope(std::string_view json_text);

// The JSON string literal of `text` (a rejection value is a bare string).
std::string json_string(std::string_view text);

class Call {
 public:
  Call(std::string name, Json args, std::unique_ptr<Responder> responder);
  Call(Call&&) noexcept = default;
  Call& operator=(Call&&) = delete;
  Call(const Call&) = delete;
  // A call dropped unanswered is rejected, so the page never waits forever.
  ~Call();

  const std::string& name() const { return name_; }
  const Json& args() const { return args_; }
  bool answered() const { return responder_ == nullptr; }

  // The first answer wins; later ones are ignored.
  void resolve(std::string_view json_text);
  void reject(std::string_view json_text);
  void reject_with_text(std::string_view text) { reject(json_string(text)); }

 private:
  void answer(std::string envelope);

  std::string name_;
  Json args_;
  std::unique_ptr<Responder> responder_;
};

}  // namespace velloran
