// The read-only application context: built once at start-up on the
// configuration thread, then handed to the window. Everything in it is
// compiled in.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/asset_table.h"

namespace velloran {

struct SemanticVersion {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
};

// Parses "MAJOR.MINOR.PATCH" (decimal, no leading zeros, no sign).
Result<SemanticVersion> parse_semantic_version(std::string_view text);

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct WindowSettings {
  std::string label;
  std::string page_path;
  std::string title;
  int width;
  int height;
  int min_width;
  int min_height;
};

struct AppContext {
  std::string product_name;
  std::string identifier;
  std::string version_text;
  WindowSettings window;
  std::string content_security_policy;
  const AssetTable* assets;
  // The default window icon: 32 × 32 RGBA, not premultiplied, rows top down.
  std::span<const uint8_t> window_icon;
  PackageInfo package;
};

// Builds the context over `assets`. Fails only when `version_text` does not
// parse; the default is the compiled-in version.
Result<AppContext> build_app_context(const AssetTable& assets, std::string_view version_text);

}  // namespace velloran
