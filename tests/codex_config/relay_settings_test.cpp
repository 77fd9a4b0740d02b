// The relay model URL and the auth.json / config.toml texts, byte for byte.
#include "codex_config/relay_settings.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <toml++/toml.h>

namespace velloran {
namespace {

constexpr const char* kUnderivable = "CODEX_RELAY_URL_INVALID: 服务地址无法派生模型地址。";
constexpr const char* kNotHttp = "CODEX_RELAY_URL_INVALID: 模型地址必须使用 HTTP 或 HTTPS。";
constexpr const char* kNotJson = "CODEX_AUTH_INVALID: auth.json 不是有效 JSON。";
constexpr const char* kNotObject = "CODEX_AUTH_INVALID: auth.json 顶层必须是对象。";
constexpr const char* kNotUtf8 = "CODEX_CONFIG_INVALID: config.toml 不是 UTF-8。";
constexpr const char* kNotToml = "CODEX_CONFIG_INVALID: config.toml 不是有效 TOML。";
constexpr const char* kUnverifiable = "CODEX_CONFIG_INVALID: 生成的 config.toml 无法校验。";

constexpr const char* kUrl = "https://relay.example.com/v1";

// Either the value or "error: <text>", so that one expectation covers both.
std::string outcome(const Result<std::string>& result) {
  return result ? result.value() : "error: " + result.error();
}

std::string error(const char* text) { return std::string("error: ") + text; }

TEST(RelayModelUrl, DerivesTheModelUrlFromTheBaseUrl) {
  struct Case {
    const char* base;
    std::string expected;
  };
  const Case cases[] = {
      {"https://api.example.com", "https://api.example.com/v1"},
      {"https://api.example.com/", "https://api.example.com/v1"},
      {"https://api.example.com/v1", "https://api.example.com/v1"},
      {"https://api.example.com/v1/", "https://api.example.com/v1"},
      {"https://api.example.com/api", "https://api.example.com/api/v1"},
      {"https://api.example.com/api/", "https://api.example.com/api/v1"},
      {"https://api.example.com/api/v1?x=1#top", "https://api.example.com/api/v1"},
      {"https://api.example.com/api?x=1", "https://api.example.com/api/v1"},
      {"https://api.example.com/V1", "https://api.example.com/V1/v1"},
      {"https://api.example.com/v1x", "https://api.example.com/v1x/v1"},
      {"https://api.example.com/v1/v1//", "https://api.example.com/v1/v1"},
      {"https://api.example.com//", "https://api.example.com/v1"},
      {"  https://api.example.com/api \t\n", "https://api.example.com/api/v1"},
      {"\u3000https://api.example.com\u00a0", "https://api.example.com/v1"},
      {"HTTPS://API.Example.COM:443/Relay", "https://api.example.com/Relay/v1"},
      {"http://api.example.com:80/", "http://api.example.com/v1"},
      {"http://api.example.com:443/", "http://api.example.com:443/v1"},
      {"https://user:secret@api.example.com/", "https://user:secret@api.example.com/v1"},
      {"http://127.0.0.1:8080/api/v1/", "http://127.0.0.1:8080/api/v1"},
      {"https://api.example.com/a%20b/", "https://api.example.com/a%20b/v1"},
      {"ftp://api.example.com/", error(kNotHttp)},
      {"mailto:someone@example.com", error(kNotHttp)},
      {"file:///srv/relay", error(kNotHttp)},
      {"wss://api.example.com", error(kNotHttp)},
      {"api.example.com", error(kUnderivable)},
      {"/v1", error(kUnderivable)},
      {"", error(kUnderivable)},
      {"   ", error(kUnderivable)},
      {"https://", error(kUnderivable)},
      {"http://exa mple.com", error(kUnderivable)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(relay_model_url(c.base)), c.expected) << "base: " << c.base;
  }
}

TEST(BuildAuthJson, SetsTheKeyAndDropsSignInMaterial) {
  struct Case {
    const char* name;
    std::optional<std::string> current;
    const char* api_key;
    std::string expected;
  };
  const Case cases[] = {
      {"absent file", std::nullopt, "sk-test", "{\n  \"OPENAI_API_KEY\": \"sk-test\"\n}\n"},
      {"empty object", "{}", "sk-test", "{\n  \"OPENAI_API_KEY\": \"sk-test\"\n}\n"},
      {"tokens, a lower-case member and a null key",
       R"({"tokens": {"id_token": "x", "account_id": "a"}, "last_refresh": "2025-01-01", "OPENAI_API_KEY": null})",
       "sk-test", "{\n  \"OPENAI_API_KEY\": \"sk-test\",\n  \"last_refresh\": \"2025-01-01\"\n}\n"},
      {"every removed member", R"({"OPENAI_BASE_URL": "https://x", "experimental_bearer_token": "b",
         "tokens": [], "access_token": "a", "refresh_token": "r", "keep": true})",
       "k", "{\n  \"OPENAI_API_KEY\": \"k\",\n  \"keep\": true\n}\n"},
      {"blanks around the key are kept", std::nullopt, "  sk-1 \t",
       "{\n  \"OPENAI_API_KEY\": \"  sk-1 \\t\"\n}\n"},
      {"earlier key of another type", R"({"OPENAI_API_KEY": {"old": 1}})", "new",
       "{\n  \"OPENAI_API_KEY\": \"new\"\n}\n"},
      {"duplicate keys: the last one survives", R"({"a": 1, "a": 2})", "k",
       "{\n  \"OPENAI_API_KEY\": \"k\",\n  \"a\": 2\n}\n"},
      {"nested members sorted, empty values", R"({"z": {"b": [1, {}], "a": []}, "e": {}})", "k",
       "{\n  \"OPENAI_API_KEY\": \"k\",\n  \"e\": {},\n  \"z\": {\n    \"a\": [],\n    \"b\": [\n      1,\n"
       "      {}\n    ]\n  }\n}\n"},
      {"non-ASCII written as UTF-8", "{\"名\": \"值\\u00e9\"}", "k",
       "{\n  \"OPENAI_API_KEY\": \"k\",\n  \"名\": \"值é\"\n}\n"},
      {"a sign-in mode becomes the API-key mode", R"({"auth_mode": "chatgpt", "tokens": {}})", "k",
       "{\n  \"OPENAI_API_KEY\": \"k\",\n  \"auth_mode\": \"apikey\"\n}\n"},
      {"an auth_mode of another type too", R"({"auth_mode": null})", "k",
       "{\n  \"OPENAI_API_KEY\": \"k\",\n  \"auth_mode\": \"apikey\"\n}\n"},
      {"white space around the value", " \n{\"a\": 1}\n\t", "k", "{\n  \"OPENAI_API_KEY\": \"k\",\n  \"a\": 1\n}\n"},
      {"array", "[1, 2]", "k", error(kNotObject)},
      {"string", "\"text\"", "k", error(kNotObject)},
      {"null", "null", "k", error(kNotObject)},
      {"number", "12", "k", error(kNotObject)},
      {"empty file", "", "k", error(kNotJson)},
      {"byte-order mark", "\xEF\xBB\xBF{}", "k", error(kNotJson)},
      {"cut short", "{\"a\": ", "k", error(kNotJson)},
      {"two values", "{} {}", "k", error(kNotJson)},
      {"invalid UTF-8", "{\"a\": \"\xff\"}", "k", error(kNotJson)},
      {"nested deeper than 256 levels", std::string(300, '[') + std::string(300, ']'), "k", error(kNotJson)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(build_auth_json(c.current, c.api_key)), c.expected) << c.name;
  }
}

// The provider table as build_config_toml writes it for kUrl.
std::string provider_block(const std::string& nl = "\n") {
  return "[model_providers.vantiro]" + nl + "name = \"vantiro\"" + nl + "base_url = \"" + kUrl + "\"" + nl +
         "wire_api = \"responses\"" + nl + "requires_openai_auth = true" + nl;
}

std::string root_keys(const std::string& nl = "\n") {
  return "model_provider = \"vantiro\"" + nl + "model = \"gpt-6\"" + nl + "review_model = \"gpt-6\"" + nl +
         "model_reasoning_effort = \"medium\"" + nl;
}

// The document an empty config.toml becomes.
std::string fresh_document() { return root_keys() + "\n[model_providers]\n\n" + provider_block(); }

TEST(BuildConfigToml, FromNothingGivesTheTwelveLines) {
  const std::string expected =
      "model_provider = \"vantiro\"\n"
      "model = \"gpt-6\"\n"
      "review_model = \"gpt-6\"\n"
      "model_reasoning_effort = \"medium\"\n"
      "\n"
      "[model_providers]\n"
      "\n"
      "[model_providers.vantiro]\n"
      "name = \"vantiro\"\n"
      "base_url = \"https://relay.example.com/v1\"\n"
      "wire_api = \"responses\"\n"
      "requires_openai_auth = true\n";
  EXPECT_EQ(outcome(build_config_toml(std::nullopt, kUrl)), expected);
  EXPECT_EQ(outcome(build_config_toml(std::string(), kUrl)), expected);
}

TEST(BuildConfigToml, EditsInPlaceAndKeepsEverythingElse) {
  struct Case {
    const char* name;
    std::string current;
    std::string expected;
  };
  const Case cases[] = {
      {"another model in place, neighbours and other tables untouched",
       "# Codex settings\n"
       "model = \"o3\"  # my favourite\n"
       "approval_policy   =   'never'\n"
       "\n"
       "[profiles.fast]\n"
       "model = \"o4-mini\"\n",
       "# Codex settings\n"
       "model = \"gpt-6\"  # my favourite\n"
       "approval_policy   =   'never'\n"
       "model_provider = \"vantiro\"\n"
       "review_model = \"gpt-6\"\n"
       "model_reasoning_effort = \"medium\"\n"
       "\n"
       "[profiles.fast]\n"
       "model = \"o4-mini\"\n"
       "\n"
       "[model_providers]\n"
       "\n" +
           provider_block()},
      {"every root key present keeps its place",
       "model_reasoning_effort = \"high\"\nmodel = \"o3\"\nreview_model = \"o3\"\nmodel_provider = \"openai\"\n"
       "[model_providers]\n",
       "model_reasoning_effort = \"medium\"\nmodel = \"gpt-6\"\nreview_model = \"gpt-6\"\n"
       "model_provider = \"vantiro\"\n[model_providers]\n\n" +
           provider_block()},
      {"model_providers as a string", "model_providers = \"x\"\n", fresh_document()},
      {"model_providers as an inline table",
       "model_providers = { vantiro = { name = \"old\" }, local = { name = \"l\" } }\n", fresh_document()},
      {"model_providers as an array", "model_providers = [1, 2]\n", fresh_document()},
      {"model_providers as an array of tables",
       "[[model_providers]]\nname = \"a\"\n\n[[model_providers]]\nname = \"b\"\n[model_providers.sub]\nx = 1\n",
       root_keys() + "\n[model_providers]\n\n" + provider_block() + "\n"},
      {"vantiro with extra keys and comments is replaced whole, in place",
       "model_provider = \"vantiro\"\n"
       "\n"
       "[model_providers.vantiro]\n"
       "# old relay\n"
       "name = \"Vantiro\"\n"
       "base_url = \"https://old.example.com/v1\"\n"
       "env_key = \"X\"  # extra\n"
       "wire_api = \"chat\"\n"
       "\n"
       "[model_providers.vantiro.http_headers]\n"
       "X-Test = \"1\"\n"
       "\n"
       "[model_providers.other]\n"
       "name = \"other\"\n",
       root_keys() + "\n" + provider_block() + "\n\n[model_providers.other]\nname = \"other\"\n"},
      {"one other provider table: vantiro after it, no bare header",
       "model = \"o3\"\n"
       "\n"
       "[model_providers.local]\n"
       "name = \"local\"\n"
       "base_url = \"http://localhost:1234/v1\"\n"
       "# spare line\n"
       "\n"
       "# the interface\n"
       "[tui]\n"
       "notifications = true\n",
       "model = \"gpt-6\"\n"
       "model_provider = \"vantiro\"\n"
       "review_model = \"gpt-6\"\n"
       "model_reasoning_effort = \"medium\"\n"
       "\n"
       "[model_providers.local]\n"
       "name = \"local\"\n"
       "base_url = \"http://localhost:1234/v1\"\n"
       "# spare line\n"
       "\n" +
           provider_block() +
           "\n"
           "# the interface\n"
           "[tui]\n"
           "notifications = true\n"},
      {"vantiro as an inline table inside [model_providers]",
       "[model_providers]\nvantiro = { name = \"x\" }\nlocal = { name = \"l\" }\n",
       root_keys() + "\n[model_providers]\nlocal = { name = \"l\" }\n\n" + provider_block()},
      {"vantiro by dotted keys inside [model_providers]",
       "[model_providers]\nvantiro.name = \"x\"\nvantiro.base_url = \"y\"\n",
       root_keys() + "\n[model_providers]\n\n" + provider_block()},
      {"model_providers by dotted root keys",
       "model_providers.local.name = \"l\"\n",
       "model_providers.local.name = \"l\"\n" + root_keys() + "\n" + provider_block()},
      {"a root key that is a table is replaced by the value",
       "[model]\nname = \"x\"\n\n[tui]\nx = 1\n",
       root_keys() + "\n\n[tui]\nx = 1\n\n[model_providers]\n\n" + provider_block()},
      {"a quoted root key", "\"model\" = 'o3'\n",
       "\"model\" = \"gpt-6\"\nmodel_provider = \"vantiro\"\nreview_model = \"gpt-6\"\n"
       "model_reasoning_effort = \"medium\"\n\n[model_providers]\n\n" +
           provider_block()},
      {"a multi-line value is replaced whole", "model = \"\"\"\nlong\nname\"\"\" # c\n",
       "model = \"gpt-6\" # c\nmodel_provider = \"vantiro\"\nreview_model = \"gpt-6\"\n"
       "model_reasoning_effort = \"medium\"\n\n[model_providers]\n\n" +
           provider_block()},
      {"no final line break", "model = \"o3\"",
       "model = \"gpt-6\"\nmodel_provider = \"vantiro\"\nreview_model = \"gpt-6\"\n"
       "model_reasoning_effort = \"medium\"\n\n[model_providers]\n\n" +
           provider_block()},
      {"a file of comments only", "# nothing yet\n",
       root_keys() + "\n# nothing yet\n\n[model_providers]\n\n" + provider_block()},
      {"blank lines at the end stay at the end", "a = 1\n\n\n",
       "a = 1\n" + root_keys() + "\n[model_providers]\n\n" + provider_block() + "\n\n"},
      {"a byte-order mark stays first", "\xEF\xBB\xBF[tui]\nx = 1\n",
       "\xEF\xBB\xBF" + root_keys() + "\n[tui]\nx = 1\n\n[model_providers]\n\n" + provider_block()},
      {"a comment block set apart below vantiro stays, at the end of the file",
       root_keys() + "\n" + provider_block() + "# about this relay\nenv_key = \"X\"\n\n# my notes\n# more notes\n",
       root_keys() + "\n" + provider_block() + "\n# my notes\n# more notes\n"},
      {"a comment block set apart below vantiro stays, before the next table",
       root_keys() + "\n" + provider_block() + "# attached\n\n# about tui\n\n[tui]\nx = 1\n",
       root_keys() + "\n" + provider_block() + "\n# about tui\n\n[tui]\nx = 1\n"},
      {"a comment block set apart leading the next table stays",
       "[model_providers.vantiro]\nname = \"old\"\n\n# the interface\n[tui]\nx = 1\n",
       root_keys() + "\n" + provider_block() + "\n# the interface\n[tui]\nx = 1\n"},
      {"an LF file whose first line break is inside a CRLF multi-line string gets LF additions",
       "note = \"\"\"a\r\nb\"\"\"\nmodel = \"o3\"\n",
       "note = \"\"\"a\r\nb\"\"\"\nmodel = \"gpt-6\"\nmodel_provider = \"vantiro\"\nreview_model = \"gpt-6\"\n"
       "model_reasoning_effort = \"medium\"\n\n[model_providers]\n\n" +
           provider_block()},
      {"a CRLF file whose first line break is inside an LF literal string gets CRLF additions",
       "note = \'\'\'a\nb\'\'\'\r\nmodel = \"o3\"\r\n",
       "note = \'\'\'a\nb\'\'\'\r\nmodel = \"gpt-6\"\r\nmodel_provider = \"vantiro\"\r\nreview_model = \"gpt-6\"\r\n"
       "model_reasoning_effort = \"medium\"\r\n\r\n[model_providers]\r\n\r\n" +
           provider_block("\r\n")},
      {"CRLF lines get CRLF additions", "model = \"o3\"\r\n\r\n[tui]\r\nx = 1\r\n",
       "model = \"gpt-6\"\r\nmodel_provider = \"vantiro\"\r\nreview_model = \"gpt-6\"\r\n"
       "model_reasoning_effort = \"medium\"\r\n\r\n[tui]\r\nx = 1\r\n\r\n[model_providers]\r\n\r\n" +
           provider_block("\r\n")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(build_config_toml(c.current, kUrl)), c.expected) << c.name;
    // A second apply finds nothing to change.
    EXPECT_EQ(outcome(build_config_toml(c.expected, kUrl)), c.expected) << c.name << " (applied again)";
  }
}

TEST(BuildConfigToml, RefusesWhatIsNotAConfig) {
  struct Case {
    const char* name;
    std::string current;
    std::string relay_url;
    std::string expected;
  };
  const Case cases[] = {
      {"invalid UTF-8", "model = \"\xff\"\n", kUrl, error(kNotUtf8)},
      {"invalid UTF-8 is found before TOML errors", "= \xC3\x28", kUrl, error(kNotUtf8)},
      {"an encoded surrogate", "a = \"\xED\xA0\x80\"\n", kUrl, error(kNotUtf8)},
      {"no value", "model = \n", kUrl, error(kNotToml)},
      {"a table defined twice", "[a]\n[a]\n", kUrl, error(kNotToml)},
      {"a key defined twice", "model = 1\nmodel = 2\n", kUrl, error(kNotToml)},
      {"a line break in an inline table", "a = { b = 1,\n c = 2 }\n", kUrl, error(kNotToml)},
      {"a printed document that does not parse", "", "\xff", error(kUnverifiable)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(build_config_toml(c.current, c.relay_url)), c.expected) << c.name;
  }
}

TEST(BuildConfigToml, EscapesTheUrlAsABasicString) {
  Result<std::string> built = build_config_toml(std::nullopt, "http://a.example.com/\"q\\\t/v1");
  ASSERT_TRUE(built) << built.error();
  EXPECT_NE(built->find("base_url = \"http://a.example.com/\\\"q\\\\\\t/v1\"\n"), std::string::npos) << *built;
  toml::table parsed = toml::parse(*built);
  EXPECT_EQ(parsed.at_path("model_providers.vantiro.base_url").value<std::string>(),
            "http://a.example.com/\"q\\\t/v1");
}

}  // namespace
}  // namespace velloran
