/*
 * Tests opener_url, which turns text from the page into the URL given to the system opener, or
 * refuses it. Text is admitted only if it parses with one of the lower-case schemes https, http,
 * mailto or tel and holds no raw control character, white space or non-UTF-8 byte. The opener gets
 * the parser's serialisation, not the text as given. mailto is further limited to five headers and
 * may carry no encoded line break outside the body, and tel to a plain phone number with an
 * optional extension.
 */
#include "shell/opener_url.h"

#include <gtest/gtest.h>

#include <string>

namespace velloran {
namespace {

// opened is the exact string expected back; nullptr means the text must be refused.
struct OpenerCase {
  std::string text;
  const char* opened;  // nullptr: refused
};

// When a refusal is expected, the failure message prints whatever URL came back. When a URL is
// expected, a refusal shows as "(refused)".
void expect_answer(const OpenerCase& c) {
  std::optional<std::string> url = opener_url(c.text);
  if (c.opened == nullptr) {
    EXPECT_FALSE(url.has_value()) << c.text << " -> " << url.value_or("");
  } else {
    EXPECT_EQ(url.value_or("(refused)"), c.opened) << c.text;
  }
}

// Parsing lower-cases the host, drops the default port 443 and resolves dot segments; a non-ASCII
// host comes back in ASCII-compatible form and the path percent-encoded. Other schemes, an
// upper-case scheme, a missing host, an unclosed IPv6 literal, a port above 65535 and empty text
// are refused.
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

// Any one of these raw characters refuses the whole text, in any scheme and at any position,
// including the ends: ASCII controls, DEL, NUL (kept by the explicit length 11), the listed
// Unicode spaces and separators, and a byte that is not UTF-8.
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

// Header names are matched without regard to case, and percent-encoded names are decoded before
// matching. Any other header is refused, as are a pair without "=", an empty name and an empty
// pair left by a stray "&". A bare "?" and an empty value are kept.
TEST(OpenerUrlTest, MailtoCarriesOnlyTheFiveHeaders) {
  const OpenerCase cases[] = {
      {"mailto:a@b.c?subject=Hi&body=Line%0Atwo&cc=c@d.e&bcc=f@g.h&to=i@j.k",
       "mailto:a@b.c?subject=Hi&body=Line%0Atwo&cc=c@d.e&bcc=f@g.h&to=i@j.k"},
      {"mailto:a@b.c?SUBJECT=x&Body=", "mailto:a@b.c?SUBJECT=x&Body="},
      {"mailto:a@b.c?%73ubject=x", "mailto:a@b.c?%73ubject=x"},
      {"mailto:a@b.c?%53ubject=x", "mailto:a@b.c?%53ubject=x"},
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

// A mail program decodes each field; a line break in any field but the body
// would start a header of its own (Bcc, say) that the user never sees.
TEST(OpenerUrlTest, MailtoRefusesEncodedControlCharactersOutsideTheBody) {
  // Every field except body is percent-decoded and checked, with hex digits in either case:
  // recipients before "?", recipients in to, cc and bcc, the subject and the fragment. Encoded
  // text outside the refused ranges is kept exactly as written, escapes included. The body may
  // hold any of these characters, even under an encoded header name.
  const OpenerCase cases[] = {
      {"mailto:a@b.c?subject=a%0D%0ABcc:evil@x", nullptr},
      {"mailto:a@b.c?subject=a%0d%0aBcc:evil@x", nullptr},
      {"mailto:%0d%0abcc:x@y", nullptr},
      {"mailto:a%0D@b.c?subject=x", nullptr},
      {"mailto:a@b.c%0A", nullptr},
      {"mailto://a%0A@b.c", nullptr},
      {"mailto:a@b.c#%0A", nullptr},
      {"mailto:a@b.c?to=x%0A@y", nullptr},
      {"mailto:a@b.c?cc=%09x@y", nullptr},
      {"mailto:a@b.c?bcc=x@y%0B", nullptr},
      {"mailto:a@b.c?subject=%00", nullptr},
      {"mailto:a@b.c?subject=%1F", nullptr},
      {"mailto:a@b.c?subject=%1f", nullptr},
      {"mailto:a@b.c?subject=%7F", nullptr},
      {"mailto:a@b.c?subject=%7f", nullptr},
      {"mailto:a@b.c?%53ubject=%0A", nullptr},
      {"mailto:a@b.c?body=x&subject=%0A", nullptr},
      // The line breaks of Unicode, as a mail program reads UTF-8: NEL, the
      // other C1 controls, LINE and PARAGRAPH SEPARATOR.
      {"mailto:a@b.c?subject=a%C2%85b", nullptr},
      {"mailto:a@b.c?subject=a%c2%80b", nullptr},
      {"mailto:a@b.c?subject=a%C2%9Fb", nullptr},
      {"mailto:a@b.c?subject=a%E2%80%A8b", nullptr},
      {"mailto:a@b.c?subject=a%E2%80%A9b", nullptr},
      // Encoded text that is no control character stays.
      {"mailto:a@b.c?subject=Hello%20there%21", "mailto:a@b.c?subject=Hello%20there%21"},
      {"mailto:a@b.c?subject=%C2%A0%E4%BD%A0%E5%A5%BD", "mailto:a@b.c?subject=%C2%A0%E4%BD%A0%E5%A5%BD"},
      {"mailto:a@b.c?subject=%E2%80%A7", "mailto:a@b.c?subject=%E2%80%A7"},
      {"mailto:a%2Bb@c.d", "mailto:a%2Bb@c.d"},
      // The body is the message text: its line breaks are its own.
      {"mailto:a@b.c?body=one%0D%0Atwo%09%00%7F%C2%85", "mailto:a@b.c?body=one%0D%0Atwo%09%00%7F%C2%85"},
      {"mailto:a@b.c?subject=x&BODY=one%0atwo", "mailto:a@b.c?subject=x&BODY=one%0atwo"},
      {"mailto:a@b.c?%62ody=one%0Atwo", "mailto:a@b.c?%62ody=one%0Atwo"},
  };
  for (const OpenerCase& c : cases) expect_answer(c);
}

// A tel URL reaches the dialler only as a phone number: digits, "+", "*",
// "#", the visual separators and an extension.
TEST(OpenerUrlTest, TelCarriesOnlyAPhoneNumber) {
  // Accepted: digits, "+", "*", "#", the separators "-", ".", "(" and ")", and an encoded space,
  // with at least one digit. Refused: letters, a second ":", "/", "@", "?", ",", encoded digits or
  // controls, and any parameter other than a single ext= of digits. The ext name may be in any
  // case, but unlike mailto header names an encoded ext name is refused.
  const OpenerCase cases[] = {
      {"tel:+86-10-1234-5678", "tel:+86-10-1234-5678"},
      {"tel:(010)%201234.5678", "tel:(010)%201234.5678"},
      {"tel:*100%23", "tel:*100%23"},
      {"tel:*100#", "tel:*100#"},
      {"tel:*#06#", "tel:*#06#"},
      {"tel:+1-201-555-0123;ext=1234", "tel:+1-201-555-0123;ext=1234"},
      {"tel:1234;EXT=5", "tel:1234;EXT=5"},
      {"tel:javascript:alert(1)", nullptr},
      {"tel:javascript:alert(1)//1", nullptr},
      {"tel:", nullptr},
      {"tel:+", nullptr},
      {"tel:+-.()", nullptr},
      {"tel:123abc", nullptr},
      {"tel:0x123", nullptr},
      {"tel://123", nullptr},
      {"tel:123/456", nullptr},
      {"tel:123@evil.example", nullptr},
      {"tel:123?x=1", nullptr},
      {"tel:123#x", nullptr},
      {"tel:1,2", nullptr},
      {"tel:%31%32%33", nullptr},
      {"tel:123%0A", nullptr},
      {"tel:123%00", nullptr},
      {"tel:123;phone-context=example.com", nullptr},
      {"tel:123;isub=1", nullptr},
      {"tel:123;ext=", nullptr},
      {"tel:123;ext=1a", nullptr},
      {"tel:123;ext=1+2", nullptr},
      {"tel:123;ext=1;ext=2", nullptr},
      {"tel:123;%65xt=4", nullptr},
      {"tel:123;", nullptr},
  };
  for (const OpenerCase& c : cases) expect_answer(c);
}

}  // namespace
}  // namespace velloran
