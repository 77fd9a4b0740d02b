// config.toml reading over toml++; its exceptions stop here.
#include "codex_config/codex_toml.h"

#include <toml++/toml.h>

namespace velloran {

struct TomlDocument::Impl {
  toml::table root;
};

TomlDocument::TomlDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TomlDocument::~TomlDocument() = default;
TomlDocument::TomlDocument(TomlDocument&&) noexcept = default;

std::optional<TomlDocument> TomlDocument::parse(std::string_view text) {
  try {
    auto impl = std::make_unique<Impl>();
    impl->root = toml::parse(text);
    return TomlDocument(std::move(impl));
  } catch (const toml::parse_error&) {
    return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> TomlDocument::root_string(std::string_view key) const {
  const toml::node* node = impl_->root.get(key);
  if (node == nullptr) return std::nullopt;
  const toml::value<std::string>* value = node->as_string();
  if (value == nullptr) return std::nullopt;
  return value->get();
}

}  // namespace velloran
