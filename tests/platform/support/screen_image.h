// Screenshots of the real window as pixels, and the contrast of text drawn in
// them: the ground is the most common colour round the text, the ink the
// pixel that stands out from it most.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velloran::testing {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

struct Box {
  double x = 0, y = 0, width = 0, height = 0;
};

struct Image {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;  // row after row
  std::string png;          // the file as the driver sent it

  Rgb at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Decodes a base64 PNG (WebDriver's screenshot answer); none when it is not one.
std::optional<Image> image_from_base64_png(const std::string& text);

// WCAG 2 contrast ratio, from 1 to 21.
double contrast_ratio(Rgb a, Rgb b);

struct TextContrast {
  double ratio = 0;
  Rgb ground, ink;
};

// The ground is the most common colour in `text` widened by `margin` pixels
// (kept inside `within`); the ink is the pixel of `text` with the most
// contrast against it. None when the boxes hold no pixel of the image.
std::optional<TextContrast> measure_text(const Image& image, Box text, Box within, int margin = 3);

std::string describe(Rgb colour);

}  // namespace velloran::testing
