// Reading Codex's config.toml: the root keys this program looks at.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velloran {

// A parsed TOML document; opaque so that callers need not include toml++.
class TomlDocument {
 public:
  ~TomlDocument();
  TomlDocument(TomlDocument&&) noexcept;

  // The parsed text, or none when it is not a TOML document.
  static std::optional<TomlDocument> parse(std::string_view text);

  // The value of the root key `key` when it is a TOML string; none when the
  // key is missing or holds another type.
  std::optional<std::string> root_string(std::string_view key) const;

 private:
  struct Impl;
  explicit TomlDocument(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace velloran
