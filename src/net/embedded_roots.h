// The root certificates the HTTP client trusts, compiled in at build time from
// the Mozilla set (cmake/EmbedRoots.cmake generates the definitions).
#pragma once

#include <cstddef>

namespace velloran {

extern const unsigned char kEmbeddedRootsPem[];  // concatenated PEM blocks
extern const size_t kEmbeddedRootsPemSize;
extern const int kEmbeddedRootsCount;

}  // namespace velloran
