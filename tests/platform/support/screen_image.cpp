/*
 * Decodes PNG screenshots into 8-bit RGB pixel grids and measures them with WCAG relative
 * luminance and contrast ratio. Each measurement turns a fractional Box into a pixel Span clipped
 * to the image. It takes the most common colour of one set of pixels as the background, then picks
 * the pixel of another set with the greatest contrast against it. measure_text does this for a
 * text box and its surroundings, ink_extent bounds every pixel past a contrast threshold, and
 * measure_check_box separates a check box's edge, fill, mark and surrounding ring.
 */
#include "platform/support/screen_image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace velloran::testing {
namespace {

double channel(uint8_t value) {
  double c = value / 255.0;
  // Converts an sRGB byte to linear light: 0 gives 0 and 255 gives 1.0, with the linear segment
  // below 0.04045.
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(Rgb c) { return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b); }

// The pixel span [first, last) that `box` covers, clipped to the image.
struct Span {
  int x0, y0, x1, y1;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

Span span_of(const Image& image, Box box) {
  // Floor and ceil count partly covered pixels. For example, x 10.5 with width 3 gives columns
  // [10, 14).
  Span s{static_cast<int>(std::floor(box.x)), static_cast<int>(std::floor(box.y)),
         static_cast<int>(std::ceil(box.x + box.width)), static_cast<int>(std::ceil(box.y + box.height))};
  s.x0 = std::clamp(s.x0, 0, image.width);
  s.x1 = std::clamp(s.x1, 0, image.width);
  s.y0 = std::clamp(s.y0, 0, image.height);
  s.y1 = std::clamp(s.y1, 0, image.height);
  return s;
}

Span intersect(Span a, Span b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// The most common colour of the pixels of `span` for which `take(x, y)` holds;
// none when no pixel does.
template <typename Take>
std::optional<Rgb> most_common(const Image& image, Span span, Take take) {
  std::unordered_map<uint32_t, int> counts;
  for (int y = span.y0; y < span.y1; ++y) {
    for (int x = span.x0; x < span.x1; ++x) {
      if (!take(x, y)) continue;
      Rgb c = image.at(x, y);
      // Packs the colour into one 24-bit key, e.g. (1, 2, 3) becomes 0x010203.
      ++counts[(uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b];
    }
  }
  if (counts.empty()) return std::nullopt;
  // On a tie, which colour wins depends on the unordered_map's iteration order.
  auto most = std::max_element(counts.begin(), counts.end(),
                               [](const auto& a, const auto& b) { return a.second < b.second; });
  return Rgb{static_cast<uint8_t>(most->first >> 16), static_cast<uint8_t>(most->first >> 8),
             static_cast<uint8_t>(most->first)};
}

// The pixel of `span` (those for which `take(x, y)` holds) with the most
// contrast against `ground`, and that contrast; `ground` itself and 1 for none.
template <typename Take>
std::pair<double, Rgb> most_contrast(const Image& image, Span span, Rgb ground, Take take) {
  // Starting at ratio 1 means only a pixel that differs in luminance from `ground` can replace it.
  std::pair<double, Rgb> best{1.0, ground};
  for (int y = span.y0; y < span.y1; ++y) {
    for (int x = span.x0; x < span.x1; ++x) {
      if (!take(x, y)) continue;
      double ratio = contrast_ratio(image.at(x, y), ground);
      if (ratio > best.first) best = {ratio, image.at(x, y)};
    }
  }
  return best;
}

auto every_pixel = [](int, int) { return true; };

}  // namespace

std::optional<Image> image_from_base64_png(const std::string& text) {
  gsize size = 0;
  guchar* bytes = g_base64_decode(text.c_str(), &size);
  Image image;
  // The raw PNG bytes are kept in image.png beside the decoded pixels.
  image.png.assign(reinterpret_cast<const char*>(bytes), size);
  g_free(bytes);

  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  bool loaded = loader && gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(image.png.data()),
                                                  image.png.size(), nullptr) &&
                gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* pixbuf = loaded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  // Only 8 bits per sample are read. With an alpha channel, `channels` is 4 and the loop below
  // takes just the first three bytes.
  if (pixbuf == nullptr || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
    if (loader) g_object_unref(loader);
    return std::nullopt;
  }
  image.width = gdk_pixbuf_get_width(pixbuf);
  image.height = gdk_pixbuf_get_height(pixbuf);
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const guchar* data = gdk_pixbuf_read_pixels(pixbuf);
  image.pixels.reserve(static_cast<size_t>(image.width) * image.height);
  for (int y = 0; y < image.height; ++y) {
    const guchar* row = data + static_cast<size_t>(y) * stride;
    for (int x = 0; x < image.width; ++x) {
      const guchar* p = row + x * channels;
      image.pixels.push_back({p[0], p[1], p[2]});
    }
  }
  g_object_unref(loader);
  return image;
}

double contrast_ratio(Rgb a, Rgb b) {
  double la = luminance(a), lb = luminance(b);
  // The 0.05 on both sides keeps the ratio finite. Black on white gives (1 + 0.05) / (0 + 0.05) =
  // 21, and equal colours give 1.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::optional<TextContrast> measure_text(const Image& image, Box text, Box within, int margin) {
  Span inside = span_of(image, within);
  Span glyphs = intersect(span_of(image, text), inside);
  if (glyphs.empty()) return std::nullopt;
  // The background sample includes the glyphs themselves. With margin 4 and glyph columns [10,
  // 20), it takes columns [6, 24), clipped to `within`.
  Span round = intersect({glyphs.x0 - margin, glyphs.y0 - margin, glyphs.x1 + margin, glyphs.y1 + margin}, inside);
  TextContrast out;
  // `round` contains the non-empty `glyphs`, so most_common always finds a pixel here.
  out.ground = *most_common(image, round, every_pixel);
  std::tie(out.ratio, out.ink) = most_contrast(image, glyphs, out.ground, every_pixel);
  return out;
}

std::optional<Box> ink_extent(const Image& image, Box region, double contrast) {
  Span span = span_of(image, region);
  if (span.empty()) return std::nullopt;
  Rgb ground = *most_common(image, span, every_pixel);
  // The inverted span starts empty, and each pixel at or above the threshold grows it.
  Span ink{span.x1, span.y1, span.x0, span.y0};
  for (int y = span.y0; y < span.y1; ++y) {
    for (int x = span.x0; x < span.x1; ++x) {
      if (contrast_ratio(image.at(x, y), ground) < contrast) continue;
      // Hits at x = 3 and x = 7 give x0 3 and x1 8, so a width of 5.
      ink = {std::min(ink.x0, x), std::min(ink.y0, y), std::max(ink.x1, x + 1), std::max(ink.y1, y + 1)};
    }
  }
  if (ink.empty()) return std::nullopt;
  return Box{double(ink.x0), double(ink.y0), double(ink.x1 - ink.x0), double(ink.y1 - ink.y0)};
}

std::optional<CheckBoxLook> measure_check_box(const Image& image, Box box) {
  // Pixels counted outwards from the box and inwards from its edge.
  constexpr int kEdge = 2;        // the outer pixels that draw the edge
  constexpr int kMarkInset = 3;   // the inside, clear of the edge's blend
  constexpr int kRingMiddle = 5;  // a 3 px ring 3 px outside covers 4 to 6
  constexpr int kGroundNear = 9, kGroundFar = 12;

  Span in = span_of(image, box);
  Span round{in.x0 - kGroundFar, in.y0 - kGroundFar, in.x1 + kGroundFar, in.y1 + kGroundFar};
  // The box needs more than 6 pixels each way, so that pixels 3 deep exist. Its whole 12-pixel
  // surround must also lie inside the image.
  if (in.x1 - in.x0 <= 2 * kMarkInset || in.y1 - in.y0 <= 2 * kMarkInset || round.x0 < 0 || round.y0 < 0 ||
      round.x1 > image.width || round.y1 > image.height) {
    return std::nullopt;
  }
  auto out = [&](int x, int y) {
    // The Chebyshev distance outside the box, 0 inside. A pixel 5 left of x0 and level with the
    // box gives 5.
    return std::max(std::max({in.x0 - x, x - (in.x1 - 1), 0}), std::max({in.y0 - y, y - (in.y1 - 1), 0}));
  };
  // The distance inward to the nearest edge row or column, where the outermost pixels give 0.
  auto depth = [&](int x, int y) { return std::min({x - in.x0, in.x1 - 1 - x, y - in.y0, in.y1 - 1 - y}); };

  CheckBoxLook look;
  // The background is sampled from the band 9 to 12 pixels outside the box, clear of any ring.
  look.ground = *most_common(image, round, [&](int x, int y) { return out(x, y) >= kGroundNear; });
  std::tie(look.edge, look.edge_ink) =
      most_contrast(image, in, look.ground, [&](int x, int y) { return depth(x, y) < kEdge; });
  look.fill = *most_common(image, in, [&](int x, int y) { return depth(x, y) >= kMarkInset; });
  std::tie(look.mark, look.mark_ink) =
      most_contrast(image, in, look.fill, [&](int x, int y) { return depth(x, y) >= kMarkInset; });
  // The ring colour is taken only from pixels exactly 5 outside the box.
  look.ring_colour = *most_common(image, round, [&](int x, int y) { return out(x, y) == kRingMiddle; });
  look.ring = contrast_ratio(look.ring_colour, look.ground);
  return look;
}

std::string describe(Rgb colour) {
  char text[16];
  // "#rrggbb" needs 8 bytes with its terminator, well within the 16.
  std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.r, colour.g, colour.b);
  return text;
}

}  // namespace velloran::testing
