// The default window icon, compiled in as raw pixels.
#pragma once

#include <cstdint>
#include <span>

namespace velloran {

inline constexpr int kWindowIconSize = 32;

// 32 × 32 pixels, 8-bit RGBA, alpha not premultiplied, rows top to bottom.
std::span<const uint8_t> default_window_icon();

}  // namespace velloran
