/*
 * Serves the page files compiled into the program. serve_page_file finds an entry by exact path
 * with find_asset and decompresses it with decode_asset. It then picks a content type from the
 * extension and, for HTML, extends the policy with the table's script hashes. script_hash_source
 * makes one such hash source from file bytes.
 */
#include "shell/asset_table.h"

#include <brotli/decode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include "shell/app_identity.h"

namespace velloran {

const AssetEntry* find_asset(const AssetTable& table, std::string_view path) {
  // A linear scan comparing paths byte for byte. When paths repeat, the first entry wins.
  for (const AssetEntry& entry : table.entries) {
    if (entry.path == path) return &entry;
  }
  return nullptr;
}

Result<std::string> decode_asset(const AssetEntry& entry) {
  // The buffer holds exactly the recorded size. `decoded` goes in as that capacity and comes back
  // as the bytes actually written.
  std::string out(entry.decoded_size, '\0');
  size_t decoded = entry.decoded_size;
  // One spare byte would be needed to notice a stream longer than recorded;
  // BrotliDecoderDecompress fails instead when the output does not fit.
  BrotliDecoderResult r = BrotliDecoderDecompress(entry.size, entry.data, &decoded,
                                                  reinterpret_cast<uint8_t*>(out.data()));
  // A stream shorter than recorded decodes successfully but leaves `decoded` smaller, which this
  // check catches.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.decoded_size) {
    return fail("page file " + std::string(entry.path) + " does not decode");
  }
  return out;
}

std::string_view content_type_for(std::string_view path) {
  struct Type {
    std::string_view extension;
    std::string_view content_type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html; charset=utf-8"},  {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},          {".svg", "image/svg+xml"},
      {".png", "image/png"},                  {".ico", "image/x-icon"},
      {".webp", "image/webp"},                {".woff2", "font/woff2"},
      {".woff", "font/woff"},                 {".txt", "text/plain; charset=utf-8"},
  };
  // Matching is by case-sensitive suffix, so "/a.HTML" gets application/octet-stream.
  for (const Type& type : kTypes) {
    if (path.ends_with(type.extension)) return type.content_type;
  }
  return "application/octet-stream";
}

std::string script_hash_source(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  // 32 digest bytes encode to 4 × 11 = 44 characters. The extra byte holds the NUL that
  // EVP_EncodeBlock writes, and n counts only the 44.
  unsigned char encoded[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  int n = EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(encoded), n) + "'";
}

Result<ServedFile> serve_page_file(const AssetTable& table, std::string_view path) {
  // "/" is mapped first, so both the content type and the script-src addition treat it as HTML.
  if (path == "/") path = kMainPagePath;
  const AssetEntry* entry = find_asset(table, path);
  if (entry == nullptr) return fail("no page file " + std::string(path));
  Result<std::string> body = decode_asset(*entry);
  if (!body) return fail(body.error());

  ServedFile file;
  file.content_type = content_type_for(path);
  file.content_security_policy = kContentSecurityPolicy;
  // An HTML file gets no script-src when the table lists no hashes, and then default-src 'self'
  // governs scripts.
  if (path.ends_with(".html") && !table.script_hashes.empty()) {
    file.content_security_policy += "; script-src 'self'";
    for (std::string_view hash : table.script_hashes) {
      file.content_security_policy += ' ';
      file.content_security_policy += hash;
    }
  }
  file.body = std::move(body.value());
  return file;
}

}  // namespace velloran
