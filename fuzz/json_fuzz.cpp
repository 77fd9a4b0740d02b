// Parses arbitrary text strictly and checks that what is accepted writes back
// to text that parses to the same value, that the repeated-key check only ever
// refuses more, and that each noted repeat points at an object holding the key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/id_to_string.h"
#include "base/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velloran;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Result<Json> value = parse_json(text);
  Result<Json> unique = parse_json_unique_keys(text);
  if (unique.ok() && (!value.ok() || *unique != *value)) std::abort();
  Result<JsonWithRepeats> noted = parse_json_noting_repeats(text);
  if (noted.ok() != value.ok()) std::abort();
  if (!value.ok()) return 0;
  if (noted->value != *value || unique.ok() != noted->repeated.empty()) std::abort();
  for (const RepeatedKey& repeat : noted->repeated) {
    if (!value->contains(repeat.object)) std::abort();
    const Json& object = value->at(repeat.object);
    if (!object.is_object() || !object.contains(repeat.key)) std::abort();
  }

  std::string written = write_json(*value);
  Result<Json> again = parse_json(written);
  if (!again.ok() || *again != *value) std::abort();
  if (write_json(*again) != written) std::abort();
  (void)write_json_pretty(*value);

  if (value->is_array()) {
    for (const Json& element : *value) (void)id_to_string(element);
  }
  return 0;
}
