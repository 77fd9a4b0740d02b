#include "platform/support/screen_image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

namespace velloran::testing {
namespace {

double channel(uint8_t value) {
  double c = value / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(Rgb c) { return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b); }

// The pixel span [first, last) that `box` covers, clipped to the image.
struct Span {
  int x0, y0, x1, y1;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

Span span_of(const Image& image, Box box) {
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

}  // namespace

std::optional<Image> image_from_base64_png(const std::string& text) {
  gsize size = 0;
  guchar* bytes = g_base64_decode(text.c_str(), &size);
  Image image;
  image.png.assign(reinterpret_cast<const char*>(bytes), size);
  g_free(bytes);

  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  bool loaded = loader && gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(image.png.data()),
                                                  image.png.size(), nullptr) &&
                gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* pixbuf = loaded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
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
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::optional<TextContrast> measure_text(const Image& image, Box text, Box within, int margin) {
  Span inside = span_of(image, within);
  Span glyphs = intersect(span_of(image, text), inside);
  if (glyphs.empty()) return std::nullopt;
  Span round = intersect({glyphs.x0 - margin, glyphs.y0 - margin, glyphs.x1 + margin, glyphs.y1 + margin}, inside);

  std::unordered_map<uint32_t, int> counts;
  for (int y = round.y0; y < round.y1; ++y) {
    for (int x = round.x0; x < round.x1; ++x) {
      Rgb c = image.at(x, y);
      ++counts[(uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b];
    }
  }
  auto most = std::max_element(counts.begin(), counts.end(),
                               [](const auto& a, const auto& b) { return a.second < b.second; });
  TextContrast out;
  out.ground = {static_cast<uint8_t>(most->first >> 16), static_cast<uint8_t>(most->first >> 8),
                static_cast<uint8_t>(most->first)};
  out.ink = out.ground;
  out.ratio = 1;
  for (int y = glyphs.y0; y < glyphs.y1; ++y) {
    for (int x = glyphs.x0; x < glyphs.x1; ++x) {
      double ratio = contrast_ratio(image.at(x, y), out.ground);
      if (ratio > out.ratio) {
        out.ratio = ratio;
        out.ink = image.at(x, y);
      }
    }
  }
  return out;
}

std::string describe(Rgb colour) {
  char text[16];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.r, colour.g, colour.b);
  return text;
}

}  // namespace velloran::testing
