// Paths as byte strings: joining, splitting, comparing, and their text form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The text form of a path is its bytes read by the shared UTF-8 rules
// (is_valid_utf8, lossy_utf8).
#include "net/utf8.h"

namespace velloran {

// `base` + "/" + `component`, without a second "/" when `base` already ends
// with one; the empty base gives `component` alone.
std::string join_path(std::string_view base, std::string_view component);

// True when `path` starts at the root ("/").
bool is_absolute_path(std::string_view path);

// The folder holding `path`, or none for the root and the empty path.
std::optional<std::string> parent_folder(std::string_view path);

// The final component of `path` ("" when it has none).
std::string final_component(std::string_view path);

// True when both name the same path component by component: repeated "/",
// "." components and a trailing "/" do not count; ".." is not resolved and
// letter case matters.
bool same_path(std::string_view a, std::string_view b);

}  // namespace velloran
