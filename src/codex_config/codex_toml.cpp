// config.toml reading over toml++ (see toml_parse.h).
#include "codex_config/codex_toml.h"

#include "codex_config/toml_parse.h"

namespace velloran {

// The parsed root table is held behind a shared pointer to const, as parse_toml returns it,
// keeping toml++ types out of the header.
struct TomlDocument::Impl {
  std::shared_ptr<const toml::table> root;
};

TomlDocument::TomlDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TomlDocument::~TomlDocument() = default;
TomlDocument::TomlDocument(TomlDocument&&) noexcept = default;

// Any parse failure becomes none, and its error is dropped.
std::optional<TomlDocument> TomlDocument::parse(std::string_view text) {
  Result<std::shared_ptr<const toml::table>> root = parse_toml(text);
  if (!root) return std::nullopt;
  return TomlDocument(std::make_unique<Impl>(Impl{std::move(*root)}));
}

// Only the root table is searched: a key such as "a.b" is looked up as one key, not as a path. A
// key holding a number, table or array gives none.
std::optional<std::string> TomlDocument::root_string(std::string_view key) const {
  const toml::node* node = impl_->root->get(key);
  if (node == nullptr) return std::nullopt;
  const toml::value<std::string>* value = node->as_string();
  if (value == nullptr) return std::nullopt;
  return value->get();
}

}  // namespace velloran
