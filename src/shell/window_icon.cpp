#include "shell/window_icon.h"

namespace velloran {
namespace {

// Drawn by data/icons/make_icons.cpp, the same generator as the hicolor icons.
constexpr uint8_t kPixels[] = {
#include "shell/window_icon_pixels.inc"
};
static_assert(sizeof kPixels == kWindowIconSize * kWindowIconSize * 4);

}  // namespace

std::span<const uint8_t> default_window_icon() { return kPixels; }

}  // namespace velloran
