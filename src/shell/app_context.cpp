/*
 * Builds the application context from compiled-in identity values and a version text that must
 * read as MAJOR.MINOR.PATCH. parse_semantic_version splits the text at its first two dots and
 * checks each part with parse_part. build_app_context fills every field and fails only when the
 * version does not parse.
 */
#include "shell/app_context.h"

#include <charconv>

#include "shell/app_identity.h"
#include "shell/window_icon.h"

namespace velloran {
namespace {

bool parse_part(std::string_view text, uint64_t& out) {
  // "0" is allowed but "07" is not. Checking digits before from_chars refuses the signs and spaces
  // it would otherwise meet.
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // from_chars reports values above 2^64-1 as an error, so "18446744073709551616" fails.
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  size_t first = text.find('.');
  size_t second = first == std::string_view::npos ? first : text.find('.', first + 1);
  SemanticVersion v;
  if (second == std::string_view::npos || !parse_part(text.substr(0, first), v.major) ||
      !parse_part(text.substr(first + 1, second - first - 1), v.minor) ||
      !parse_part(text.substr(second + 1), v.patch)) {
    return fail("invalid version text \"" + std::string(text) + "\"");
  }
  return v;
}

Result<AppContext> build_app_context(const AssetTable& assets, std::string_view version_text) {
  AppContext context;
  context.product_name = kProductName;
  context.identifier = kIdentifier;
  context.version_text = version_text;
  context.window = WindowSettings{std::string(kMainWindowLabel), std::string(kMainPagePath),
                                  std::string(kProductName), kWindowWidth, kWindowHeight,
                                  kWindowMinWidth, kWindowMinHeight};
  context.content_security_policy = kContentSecurityPolicy;

  Result<SemanticVersion> version = parse_semantic_version(version_text);
  if (!version) return fail(version.error());
  context.package = PackageInfo{std::string(kProductName), version.value(), "",
                                std::string(kPackageDescription), std::string(kExecutableName)};
  // Only a pointer is kept, so `assets` must outlive the context.
  context.assets = &assets;
  context.window_icon = default_window_icon();
  return context;
}

}  // namespace velloran
