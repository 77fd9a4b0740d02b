// Any text as a stored session: what reads writes back to a text that reads
// as the same session and writes the same bytes again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "relay/customer_session.h"

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velloran;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<CustomerSession> session = read_customer_session(text);
  if (!session) return 0;
  Result<std::string> written = write_customer_session(*session);
  require(written.ok());
  std::optional<CustomerSession> again = read_customer_session(*written);
  require(again.has_value() && *again == *session);
  Result<std::string> rewritten = write_customer_session(*again);
  require(rewritten.ok() && *rewritten == *written);
  return 0;
}
