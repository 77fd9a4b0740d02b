// Screenshots of the real window as pixels, and what the tests measure in
// them: the contrast of text (the ground is the most common colour round the
// text, the ink the pixel that stands out from it most), where ink lies in a
// region, and the edge, mark and focus ring of a check box.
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

// The box round the pixels of `region` that stand out from its most common
// colour by at least `contrast` (the ink of text drawn there); none when no
// pixel does or the region holds no pixel of the image.
std::optional<Box> ink_extent(const Image& image, Box region, double contrast);

// A check box as drawn: its edge (the most contrasting pixel of its outer two
// pixels) against the ground round it, its mark (the most contrasting pixel
// inside) against its fill, and the colour of a ring three to six pixels
// outside it (a focus ring) against the ground.
struct CheckBoxLook {
  double edge = 1, mark = 1, ring = 1;
  Rgb ground, edge_ink, fill, mark_ink, ring_colour;
};

// Measures the check box whose element box is `box`; none when the box and the
// ground round it are not wholly inside the image.
std::optional<CheckBoxLook> measure_check_box(const Image& image, Box box);

std::string describe(Rgb colour);

}  // namespace velloran::testing
