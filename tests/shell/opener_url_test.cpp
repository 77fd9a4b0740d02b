#include "shell/opener_url.h"

#include <gtest/gtest.h>

#include <string>

namespace velloran {
namespace {

struct OpenerCase {
  std::string text;
  const char* opened;  // nullptr: refused
};

void expect_answer(const OpenerCase& c) {
  std::optional<std::string> url = opener_url(c.text);
  if (c.opened == nullptr) {
    EXPECT_FALSE(url.has_value()) << c.text << " -> " << url.value_or("");
  } else {
    EXPECT_EQ(url.value_or("(refused)"), c.opened) << c.text;
  }
}

TEST(OpenerUrlTest, AdmitsParsedUrlsOfTheFourSchemesAndOpensTheirSerialisation) {
  const OpenerCase cases[] = {
      {"https://a", "https://a/"},
      {"https://github.com/vantiro/velloran/releases/tag/v0.5.0", "https://github.com/vantiro/velloran/releases/tag/v0.5.0"},
      {"http://example.com/", "http://example.com/"},
      {"https://Example.COM:443/a/./b/../c?q=1#top", "https://example.com/a/c?q=1#top"},
      {"https://例子.测试/路径", "https://xn--fsqu00a.xn--0zwm56d/%E8%B7%AF%E5%BE%84"},
      // A backslash is a path separator to the parser: the handler never sees
      // the text a second reader could take for another host.
      {"https://evil.example\\@good.example/", "https://evil.example/@good.example/"},
      {"mailto:x", "mailto:x"},
      {"mailto:someone@qq.com", "mailto:someone@qq.com"},
      {"tel:+861234", "tel:+861234"},
      {"javascript:alert(1)", nullptr},
      {"file:///etc/passwd", nullptr},
      {"ftp://example.com/", nullptr},
      {"velloran://localhost/index.html", nullptr},
      {"HTTPS://a", nullptr},
      {"https:a", nullptr},
      {"https://", nullptr},
      {"http://[::1", nullptr},
      {"https://a:99999/", nullptr},
      {"", nullptr},
  };
  for (const OpenerCase& c : cases) expect_answer(c);
}

TEST(OpenerUrlTest, RefusesControlCharactersAndWhiteSpaceAnywhere) {
  const std::string texts[] = {
      "https://a/\nb",        "https://a/\rb",          "https://a/\tb",       "https://a/ b",
      " https://a",           "https://a/ ",            "https://a\x0b/",      "https://a/\x0c",
      "https://a/b\x7f",      "https://a/\x01",         std::string("https://a\0b", 11),
      "https://a/\u0085",     "https://a/\u00a0",       "https://a/\u2028",    "https://a/\u3000",
      "https://a/\u200a",     "mailto:a@b.c?subject=x y", "tel:+86 1234",      "mailto:a@b.c\n",
      "https://a/\xff",  // not UTF-8
  };
  for (const std::string& text : texts) EXPECT_FALSE(opener_url(text).has_value()) << text;
  // Encoded, the same characters are data inside the URL.
  EXPECT_EQ(opener_url("https://a/%0A%20b").value_or(""), "https://a/%0A%20b");
}

TEST(OpenerUrlTest, MailtoCarriesOnlyTheFiveHeaders) {
  const OpenerCase cases[] = {
      {"mailto:a@b.c?subject=Hi&body=Line%0Atwo&cc=c@d.e&bcc=f@g.h&to=i@j.k",
       "mailto:a@b.c?subject=Hi&body=Line%0Atwo&cc=c@d.e&bcc=f@g.h&to=i@j.k"},
      {"mailto:a@b.c?SUBJECT=x&Body=", "mailto:a@b.c?SUBJECT=x&Body="},
      {"mailto:a@b.c?%73ubject=x", "mailto:a@b.c?%73ubject=x"},
      {"mailto:?to=a@b.c", "mailto:?to=a@b.c"},
      {"mailto:a@b.c?", "mailto:a@b.c?"},
      {"mailto:a@b.c?attach=/etc/passwd", nullptr},
      {"mailto:a@b.c?subject=x&attach=/etc/passwd", nullptr},
      {"mailto:a@b.c?%61ttach=/etc/passwd", nullptr},
      {"mailto:a@b.c?attachment=x", nullptr},
      {"mailto:a@b.c?in-reply-to=x", nullptr},
      {"mailto:a@b.c?subjectx=y", nullptr},
      {"mailto:a@b.c?subject", nullptr},
      {"mailto:a@b.c?=x", nullptr},
      {"mailto:a@b.c?subject=x&", nullptr},
      {"mailto:a@b.c?subject=x&&body=y", nullptr},
  };
  for (const OpenerCase& c : cases) expect_answer(c);
}

}  // namespace
}  // namespace velloran
