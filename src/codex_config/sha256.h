// SHA-256 digests as the backup manifest records them.
#pragma once

#include <string>
#include <string_view>

namespace velloran {

// The SHA-256 digest of `bytes` as 64 lower-case hexadecimal characters; the
// empty text only when libcrypto cannot compute SHA-256 at all, which matches
// no recorded digest.
std::string sha256_hex(std::string_view bytes);

}  // namespace velloran
