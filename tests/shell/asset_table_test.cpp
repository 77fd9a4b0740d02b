/*
 * Checks the embedded asset table against the page build. Every built file must be present and
 * decode from its Brotli stream to its exact bytes and recorded size. script_hashes must hold the
 * quoted sha256 source of each decoded .js file. A hand-built table then exercises
 * serve_page_file: HTML gets the base policy plus script-src with the hashes, "/" serves
 * index.html, other files get the bare policy, and unknown paths or bad streams fail.
 */
#include "shell/asset_table.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "shell/app_identity.h"

namespace velloran {
namespace {

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(EmbeddedAssetsTest, EveryFileOfThePageBuildDecodesToItsExactBytes) {
  const std::filesystem::path dist = VELLORAN_PAGE_DIST;
  const AssetTable& table = embedded_assets();
  size_t files = 0;
  for (auto& entry : std::filesystem::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // Table paths are "/" plus the file's path relative to the build folder, with forward slashes.
    std::string path = "/" + std::filesystem::relative(entry.path(), dist).generic_string();
    const AssetEntry* asset = find_asset(table, path);
    ASSERT_NE(asset, nullptr) << path;
    Result<std::string> decoded = decode_asset(*asset);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(decoded.value(), read_all(entry.path())) << path;
    EXPECT_EQ(asset->decoded_size, decoded->size());
  }
  // Every built file was found, and the counts are equal, so the table holds no extra entries.
  EXPECT_EQ(table.entries.size(), files);
  EXPECT_NE(find_asset(table, "/index.html"), nullptr);
}

TEST(EmbeddedAssetsTest, ScriptHashesAreOfTheDecodedScripts) {
  const AssetTable& table = embedded_assets();
  std::vector<std::string> expected;
  for (const AssetEntry& entry : table.entries) {
    // Hashes are collected in entry order, the order the table's script_hashes must follow.
    if (entry.path.ends_with(".js")) expected.push_back(script_hash_source(decode_asset(entry).value()));
  }
  ASSERT_EQ(table.script_hashes.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(table.script_hashes[i], expected[i]);
    // 53 characters: "'sha256-" (8), the 44 base64 characters of a 32-byte digest, and the closing
    // quote (1).
    EXPECT_EQ(table.script_hashes[i].size(), 53u);
  }
}

TEST(AssetTableTest, ScriptHashIsBase64OfSha256) {
  // SHA-256("abc") in base64.
  EXPECT_EQ(script_hash_source("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
  EXPECT_EQ(script_hash_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

TEST(AssetTableTest, ContentTypesFollowTheExtension) {
  struct Case {
    const char* path;
    const char* type;
  };
  const Case cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-D6D_jZgW.js", "text/javascript; charset=utf-8"},
      {"/assets/index-xgfYghd4.css", "text/css; charset=utf-8"},
      {"/favicon.svg", "image/svg+xml"},
      {"/icon.png", "image/png"},
      {"/data.bin", "application/octet-stream"},
      {"/noextension", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

class ServePageFileTest : public ::testing::Test {
 protected:
  // Entries are built only after every add. AssetEntry keeps raw pointers into packed_, and
  // further push_back calls could move those strings' data.
  void SetUp() override {
    add("/index.html", "<!doctype html><title>t</title>");
    add("/assets/app.js", "console.log(1);");
    add("/assets/app.css", "body{}");
    for (size_t i = 0; i < packed_.size(); ++i) {
      entries_.push_back({paths_[i], reinterpret_cast<const uint8_t*>(packed_[i].data()), packed_[i].size(),
                          plain_[i].size()});
    }
    hashes_.push_back(hash_);
    table_ = AssetTable{entries_, hashes_};
  }

  void add(const std::string& path, const std::string& text) {
    // The buffer is sized by BrotliEncoderMaxCompressedSize. size goes in as the capacity and
    // comes back as the bytes written, which the resize keeps.
    std::string out(BrotliEncoderMaxCompressedSize(text.size()) + 16, '\0');
    size_t size = out.size();
    ASSERT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                      reinterpret_cast<const uint8_t*>(text.data()), &size,
                                      reinterpret_cast<uint8_t*>(out.data())));
    out.resize(size);
    paths_.push_back(path);
    plain_.push_back(text);
    packed_.push_back(out);
    // The fixture has one script, so hash_ holds the single hash that the HTML policy must list.
    if (path.ends_with(".js")) hash_ = script_hash_source(text);
  }

  std::vector<std::string> paths_, plain_, packed_;
  std::string hash_;
  std::vector<AssetEntry> entries_;
  std::vector<std::string_view> hashes_;
  AssetTable table_;
};

TEST_F(ServePageFileTest, HtmlCarriesThePolicyWithTheScriptHashes) {
  for (const char* path : {"/index.html", "/"}) {
    Result<ServedFile> file = serve_page_file(table_, path);
    ASSERT_TRUE(file.ok()) << file.error();
    EXPECT_EQ(file->body, "<!doctype html><title>t</title>");
    EXPECT_EQ(file->content_type, "text/html; charset=utf-8");
    // For "/" and "/index.html" alike, HTML gets the base policy extended with "; script-src
    // 'self' " and the script hash.
    EXPECT_EQ(file->content_security_policy, std::string(kContentSecurityPolicy) + "; script-src 'self' " + hash_);
  }
}

TEST_F(ServePageFileTest, OtherFilesCarryThePolicyAsItIs) {
  Result<ServedFile> file = serve_page_file(table_, "/assets/app.js");
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(file->body, "console.log(1);");
  EXPECT_EQ(file->content_type, "text/javascript; charset=utf-8");
  EXPECT_EQ(file->content_security_policy,
            "default-src 'self'; connect-src 'self' http: https:; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' asset: http: https: data:");
}

TEST_F(ServePageFileTest, UnknownPathAndCorruptStreamFail) {
  // A path must start with "/" and name an exact entry. A folder, a "..", a missing leading slash
  // or an empty path all fail.
  for (const char* path : {"/missing.js", "/assets/", "index.html", "/../index.html", ""}) {
    EXPECT_FALSE(serve_page_file(table_, path).ok()) << path;
  }
  entries_[2].decoded_size += 1;  // the stream no longer matches its recorded size
  EXPECT_FALSE(serve_page_file(table_, "/assets/app.css").ok());
  const uint8_t garbage[] = {0xff, 0xff, 0xff};
  // Three 0xff bytes are no valid Brotli stream, so decoding fails whatever size is recorded.
  entries_[2] = {"/assets/app.css", garbage, sizeof garbage, 10};
  EXPECT_FALSE(serve_page_file(table_, "/assets/app.css").ok());
}

}  // namespace
}  // namespace velloran
