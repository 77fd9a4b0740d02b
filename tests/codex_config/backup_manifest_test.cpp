// manifest.json: the exact written form and the strict reader.
#include "codex_config/backup_manifest.h"

#include <gtest/gtest.h>

#include "codex_config/sha256.h"

namespace velloran {
namespace {

TEST(Sha256Hex, LowerCaseHexOfSixtyFourCharacters) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Input of a NUL and a 0xff byte; only the length of the hex text is checked.
  EXPECT_EQ(sha256_hex(std::string("\0\xff", 2)).size(), 64u);
}

TEST(SerializeBackupManifest, WritesTheExactFileForm) {
  BackupManifest manifest;
  // The backslash must be escaped and the non-ASCII name written as raw UTF-8 bytes.
  manifest.codex_home = "/home/李\\x/.codex";
  manifest.auth_existed = true;
  manifest.config_existed = false;
  manifest.auth_sha256 = std::string(64, 'a');
  manifest.official_provider = "openai";
  manifest.thread_providers = {{"t1", "openai"}, {"t\"2", std::nullopt}};
  // Fixed key order and two-space indent; digests and providers that are absent are written as
  // null, and the quote in an id is escaped.
  EXPECT_EQ(serialize_backup_manifest(manifest),
            "{\n"
            "  \"version\": 1,\n"
            "  \"codexHome\": \"/home/李\\\\x/.codex\",\n"
            "  \"authExisted\": true,\n"
            "  \"configExisted\": false,\n"
            "  \"authSha256\": \"" + std::string(64, 'a') + "\",\n"
            "  \"configSha256\": null,\n"
            "  \"officialProvider\": \"openai\",\n"
            "  \"threadProviders\": [\n"
            "    {\n"
            "      \"id\": \"t1\",\n"
            "      \"provider\": \"openai\"\n"
            "    },\n"
            "    {\n"
            "      \"id\": \"t\\\"2\",\n"
            "      \"provider\": null\n"
            "    }\n"
            "  ]\n"
            "}");

  // A default manifest gives false flags, null digests and the empty threadProviders array on one
  // line.
  BackupManifest empty;
  empty.codex_home = "/h";
  EXPECT_EQ(serialize_backup_manifest(empty),
            "{\n  \"version\": 1,\n  \"codexHome\": \"/h\",\n  \"authExisted\": false,\n"
            "  \"configExisted\": false,\n  \"authSha256\": null,\n  \"configSha256\": null,\n"
            "  \"officialProvider\": null,\n  \"threadProviders\": []\n}");

  // What is written must read back to the same home, threads and digest.
  Result<BackupManifest> round_trip = parse_backup_manifest(serialize_backup_manifest(manifest));
  ASSERT_TRUE(round_trip.ok()) << round_trip.error();
  EXPECT_EQ(round_trip->codex_home, manifest.codex_home);
  EXPECT_EQ(round_trip->thread_providers, manifest.thread_providers);
  EXPECT_EQ(round_trip->auth_sha256, manifest.auth_sha256);
}

TEST(SerializeBackupManifest, HomeThatIsNotUtf8IsWrittenLossily) {
  BackupManifest manifest;
  // 0xff is not valid UTF-8, so it is written as the replacement character's bytes EF BF BD, and
  // the text still parses.
  manifest.codex_home = "/home/\xff/.codex";
  std::string text = serialize_backup_manifest(manifest);
  EXPECT_NE(text.find("/home/\xEF\xBF\xBD/.codex"), std::string::npos);
  EXPECT_TRUE(parse_backup_manifest(text).ok());
}

TEST(ParseBackupManifest, AcceptsOnlyTheRecordForms) {
  const std::string tail =
      R"("authExisted":false,"configExisted":false,"authSha256":null,"configSha256":null,)"
      R"("officialProvider":null,"threadProviders":[])";
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  };
  // Version must be a plain integer from 0 to 255: 256, -1, 1.5, 1.0 and "1" are refused. Unknown
  // keys are skipped but a repeated key is refused, at top level and inside a thread. The array
  // form is read by position, and a thread may be a two-item array or an object. A byte-order
  // mark, trailing text or truncation is refused, while trailing white space is allowed. The "ab"
  // digest is accepted, so its length is not checked here.
  const Case cases[] = {
      {"written form", R"({"version":1,"codexHome":"/h",)" + tail + "}", true},
      {"version 0 still decodes", R"({"version":0,"codexHome":"/h",)" + tail + "}", true},
      {"version 255", R"({"version":255,"codexHome":"/h",)" + tail + "}", true},
      {"extra key ignored", R"({"extra":[1,{}],"version":1,"codexHome":"/h",)" + tail + "}", true},
      {"optional keys missing",
       R"({"version":1,"codexHome":"/h","authExisted":false,"configExisted":false,"threadProviders":[]})", true},
      {"trailing white space", R"({"version":1,"codexHome":"/h",)" + tail + "}\n\t \r\n", true},
      {"array form", R"([1,"/h",true,false,"ab",null,"openai",[["t1","p"],{"id":"t2"}]])", true},
      {"thread provider missing", R"({"version":1,"codexHome":"/h","authExisted":false,"configExisted":false,)"
                                  R"("threadProviders":[{"id":"a"}]})", true},
      {"empty", "", false},
      {"byte-order mark", "\xEF\xBB\xBF" R"({"version":1,"codexHome":"/h",)" + tail + "}", false},
      {"repeated key", R"({"version":1,"version":1,"codexHome":"/h",)" + tail + "}", false},
      {"repeated key in a thread", R"({"version":1,"codexHome":"/h","authExisted":false,"configExisted":false,)"
                                   R"("threadProviders":[{"id":"a","id":"b"}]})", false},
      {"version 256", R"({"version":256,"codexHome":"/h",)" + tail + "}", false},
      {"version 1.5", R"({"version":1.5,"codexHome":"/h",)" + tail + "}", false},
      {"version 1.0", R"({"version":1.0,"codexHome":"/h",)" + tail + "}", false},
      {"version -1", R"({"version":-1,"codexHome":"/h",)" + tail + "}", false},
      {"version as text", R"({"version":"1","codexHome":"/h",)" + tail + "}", false},
      {"threadProviders missing",
       R"({"version":1,"codexHome":"/h","authExisted":false,"configExisted":false})", false},
      {"threadProviders null", R"({"version":1,"codexHome":"/h","authExisted":false,"configExisted":false,)"
                               R"("threadProviders":null})", false},
      {"digest of another type", R"({"version":1,"codexHome":"/h","authExisted":true,"configExisted":false,)"
                                 R"("authSha256":5,"threadProviders":[]})", false},
      {"thread without id", R"({"version":1,"codexHome":"/h","authExisted":false,"configExisted":false,)"
                            R"("threadProviders":[{"provider":"p"}]})", false},
      {"thread pair too long", R"([1,"/h",true,false,"ab",null,"openai",[["t1","p","x"]]])", false},
      {"array form too short", R"([1,"/h",true,false,"ab",null,"openai"])", false},
      {"trailing garbage", R"({"version":1,"codexHome":"/h",)" + tail + "}x", false},
      {"truncated", R"({"version":1,"codexHome":"/h",)" + tail, false},
      {"not a record", R"("manifest")", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<BackupManifest> manifest = parse_backup_manifest(c.text);
    EXPECT_EQ(manifest.ok(), c.accepted) << (manifest.ok() ? "" : manifest.error());
  }
  // cases[6] is the array form, so reordering the cases changes what this checks.
  Result<BackupManifest> array = parse_backup_manifest(cases[6].text);
  ASSERT_TRUE(array.ok());
  EXPECT_EQ(array->official_provider, "openai");
  // The object form without "provider" gives a thread with no provider.
  EXPECT_EQ(array->thread_providers, (std::vector<ThreadProvider>{{"t1", "p"}, {"t2", std::nullopt}}));
}

}  // namespace
}  // namespace velloran
