// The page files compiled into the program. Each file is stored as one Brotli
// stream and decoded every time it is read; nothing is decoded at start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace velloran {

struct AssetEntry {
  std::string_view path;        // "/index.html", "/assets/index-….js"
  const uint8_t* data;          // the Brotli stream
  size_t size;                  // bytes of the stream
  size_t decoded_size;          // bytes of the file
};

struct AssetTable {
  std::span<const AssetEntry> entries;
  // Policy hash sources ("'sha256-…'") of every script file, for all HTML files.
  std::span<const std::string_view> script_hashes;
};

// The table generated at build time from the page build.
const AssetTable& embedded_assets();

// The entry for `path`, or nullptr.
const AssetEntry* find_asset(const AssetTable& table, std::string_view path);

// The decoded bytes of `entry`. Fails when the stream is corrupt or does not
// decode to exactly its recorded size.
Result<std::string> decode_asset(const AssetEntry& entry);

// The content type sent with a file, by its extension ("text/html; charset=utf-8").
std::string_view content_type_for(std::string_view path);

// "'sha256-" + base64(SHA-256(bytes)) + "'".
std::string script_hash_source(std::string_view bytes);

// A page file as it is sent to the web view.
struct ServedFile {
  std::string content_type;
  std::string content_security_policy;
  std::string body;
};

// Looks `path` up ("/" means "/index.html"), decodes it and pairs it with its
// content type and policy; HTML files get the script hashes appended as their
// script-src. Fails when the table lacks the path or the file does not decode.
Result<ServedFile> serve_page_file(const AssetTable& table, std::string_view path);

}  // namespace velloran
