// Byte-string paths: joining, splitting and comparing them.
#include "codex_config/path_text.h"

#include <vector>

namespace velloran {
namespace {

// Removes every trailing "/", so "/" and "//" both come out empty, which parent_folder reads as
// the root.
std::string_view without_trailing_slashes(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path;
}

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  // The test is "<=" so that the part after the last "/" is still taken; empty parts and "." are
  // dropped, so "a//./b/" gives {"a", "b"}.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

}  // namespace

std::string join_path(std::string_view base, std::string_view component) {
  std::string joined(base);
  if (!joined.empty() && joined.back() != '/') joined.push_back('/');
  joined.append(component);
  return joined;
}

bool is_absolute_path(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::optional<std::string> parent_folder(std::string_view path) {
  std::string_view trimmed = without_trailing_slashes(path);
  if (trimmed.empty()) return std::nullopt;  // the empty path or the root
  size_t slash = trimmed.rfind('/');
  if (slash == std::string_view::npos) return std::string();  // relative: the current folder
  // The parent is trimmed again so that repeated slashes go: "/a//b" gives "/a", and "/a" leaves
  // an empty parent, which is answered as "/".
  std::string_view parent = without_trailing_slashes(trimmed.substr(0, slash));
  if (parent.empty()) return std::string("/");
  return std::string(parent);
}

std::string final_component(std::string_view path) {
  std::string_view trimmed = without_trailing_slashes(path);
  size_t slash = trimmed.rfind('/');
  // Both "/" and "" give "", and "a/b/" gives "b".
  return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

bool same_path(std::string_view a, std::string_view b) {
  // Components alone cannot tell "/a/b" from "a/b", so the leading "/" is compared first.
  if (is_absolute_path(a) != is_absolute_path(b)) return false;
  return components(a) == components(b);
}

}  // namespace velloran
