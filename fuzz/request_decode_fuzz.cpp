// Feeds arbitrary argument payloads to every request decoder. A decoder must
// give a record or its rejection text, never crash, hang or throw.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "customer/records/request_decoding.h"

namespace {

constexpr std::string_view kCommand = "fuzz_command";
constexpr std::string_view kPrefix = "invalid argument `request` for command `fuzz_command`: ";

template <class T>
void check(const velloran::Result<T>& result) {
  if (!result.ok() && result.error().compare(0, kPrefix.size(), kPrefix) != 0) std::abort();
}

void decode_all(std::string_view payload) {
  using namespace velloran;
  check(decode_account_request(kCommand, payload));
  check(decode_optional_account_request(kCommand, payload));
  check(decode_activation_request(kCommand, payload));
  check(decode_customer_auth_request(kCommand, payload));
  check(decode_email_code_request(kCommand, payload));
  check(decode_recharge_request(kCommand, payload));
  check(decode_read_notifications_request(kCommand, payload));
  check(decode_switch_api_key_group_request(kCommand, payload));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  decode_all(input);
  // Most random payloads have no `request`; wrapping the input reaches the
  // record decoding itself.
  decode_all("{\"request\":" + std::string(input) + "}");
  return 0;
}
