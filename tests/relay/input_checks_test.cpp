// The input checks and e-mail normalisation.
#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "relay/input_checks.h"

namespace velloran {
namespace {

// Table tests pin down what each relay input check accepts and rejects, and how normalize_email
// rewrites an address. Each case pairs a labelled input with its expected verdict. expect_checks
// runs one check over a whole table, so a failing row does not hide the rest. at_domain and repeat
// build inputs that sit near the boundaries. The last test feeds normalize_email's output into
// is_qq_email, which ties the two together.
struct CheckCase {
  std::string name;
  std::string input;
  bool valid;
};

// Takes a plain function pointer, so each check must be a free function of std::string_view. Using
// EXPECT_EQ rather than ASSERT keeps the loop running after a failing row.
void expect_checks(bool (*check)(std::string_view), const std::vector<CheckCase>& cases) {
  for (const CheckCase& c : cases) {
    // The input is wrapped in brackets so that leading and trailing blanks show in the failure
    // message.
    SCOPED_TRACE(c.name + ": [" + c.input + "]");
    EXPECT_EQ(check(c.input), c.valid);
  }
}

// Appends the domain constant itself, so these tests hold for whatever QQ_MAIL_DOMAIN is set to.
std::string at_domain(const std::string& local) { return local + "@" + std::string(QQ_MAIL_DOMAIN); }

std::string repeat(const std::string& text, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

TEST(InputChecks, QqEmail) {
  std::string domain(QQ_MAIL_DOMAIN);
  std::string upper_domain;
  // Upper-cases the domain byte by byte. The cast to unsigned char keeps std::toupper defined for
  // bytes above 127.
  for (char c : domain) upper_domain.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  // An address is accepted only with a non-empty local part, one at sign, and then exactly the
  // domain in its own case with nothing after it. The local part may hold no white space,
  // including Unicode spaces such as U+3000, U+00A0 and U+0085. A zero-width space does not count
  // as white space and is allowed.
  expect_checks(is_qq_email, {
                                 {"one letter", at_domain("a"), true},
                                 {"dots and plus", at_domain("a.b+c_d"), true},
                                 {"Chinese local part", at_domain("中文"), true},
                                 {"zero-width space is not white space", at_domain("a\u200Bb"), true},
                                 {"empty local part", at_domain(""), false},
                                 {"space", at_domain("a b"), false},
                                 {"tab", at_domain("a\t"), false},
                                 {"leading space", at_domain(" a"), false},
                                 {"ideographic space", at_domain("a\u3000"), false},
                                 {"no-break space", at_domain("\u00A0a"), false},
                                 {"next line", at_domain("a\u0085"), false},
                                 {"domain in upper case", "a@" + upper_domain, false},
                                 {"space after the domain", at_domain("a") + " ", false},
                                 {"subdomain", "a@mail." + domain, false},
                                 {"other domain", "a@example.com", false},
                                 {"second at sign after the domain", at_domain("a") + "@", false},
                                 {"second at sign and more", at_domain("a") + "@x", false},
                                 {"two at signs before the domain", "a@@" + domain, false},
                                 {"no at sign", "a" + domain, false},
                                 {"empty", "", false},
                             });
}

TEST(InputChecks, AccountId) {
  // Accepts 1 to 64 characters, each an ASCII letter, digit or hyphen. repeat("aZ0-", 16) gives
  // exactly 64 characters that mix all four kinds.
  expect_checks(is_valid_account_id, {
                                         {"uuid", "3f2b9c1e-7d4a-4f1b-9a2e-1c2d3e4f5a6b", true},
                                         {"64 letters", std::string(64, 'a'), true},
                                         {"64 of each kind", repeat("aZ0-", 16), true},
                                         {"65 letters", std::string(65, 'a'), false},
                                         {"empty", "", false},
                                         {"underscore", "a_b", false},
                                         {"dot", "a.b", false},
                                         {"space", "a b", false},
                                         {"non-ASCII letter", "é", false},
                                         {"full-width digit", "１", false},
                                     });
}

TEST(InputChecks, Password) {
  // The lower bound counts characters and the upper bound counts bytes. Each CJK character here is
  // three UTF-8 bytes. So 7 of them (21 bytes) fail the 8-character minimum, 24 (72 bytes) pass,
  // and 25 (75 bytes) exceed the 72-byte limit. Spaces count like any other character.
  expect_checks(is_valid_password, {
                                       {"7 ASCII", std::string(7, 'x'), false},
                                       {"8 ASCII", std::string(8, 'x'), true},
                                       {"72 ASCII", std::string(72, 'x'), true},
                                       {"73 ASCII", std::string(73, 'x'), false},
                                       {"8 Chinese", repeat("密", 8), true},
                                       {"7 Chinese", repeat("密", 7), false},
                                       {"24 Chinese", repeat("密", 24), true},
                                       {"25 Chinese", repeat("密", 25), false},
                                       {"8 spaces", std::string(8, ' '), true},
                                       {"empty", "", false},
                                   });
}

TEST(InputChecks, VerifyCode) {
  // Requires exactly six ASCII digits, with no trimming. Two full-width digits also take six UTF-8
  // bytes, so their rejection shows that each byte must be an ASCII digit, not just that the
  // length must be six.
  expect_checks(is_valid_verify_code, {
                                          {"six digits", "012345", true},
                                          {"five digits", "12345", false},
                                          {"seven digits", "1234567", false},
                                          {"leading space", " 12345", false},
                                          {"trailing space", "12345 ", false},
                                          {"letter", "12345a", false},
                                          {"full-width digits", "１２３４５６", false},
                                          {"two full-width digits", "１２", false},
                                      });
}

TEST(InputChecks, CardCodeAndDeviceIdAreMeasuredTrimmed) {
  // Card codes are trimmed of ASCII and Unicode blanks before they are measured, and must then be
  // 1 to 64 bytes. Blanks alone therefore count as empty and fail.
  expect_checks(is_valid_card_code, {
                                        {"one character", "x", true},
                                        {"64 bytes", std::string(64, 'x'), true},
                                        {"64 bytes with blanks around", " \t" + std::string(64, 'x') + "\u3000", true},
                                        {"65 bytes", std::string(65, 'x'), false},
                                        {"blanks only", " \u3000\n", false},
                                        {"empty", "", false},
                                    });
  // Device ids use the same trimming with a range of 16 to 256 bytes. Fifteen characters padded to
  // 19 bytes still fail, because the padding is trimmed away first.
  expect_checks(is_valid_device_id, {
                                        {"15 bytes", std::string(15, 'd'), false},
                                        {"16 bytes", std::string(16, 'd'), true},
                                        {"15 bytes with blanks around", "  " + std::string(15, 'd') + "  ", false},
                                        {"16 bytes with blanks around", "  " + std::string(16, 'd') + "\n", true},
                                        {"256 bytes", std::string(256, 'd'), true},
                                        {"257 bytes", std::string(257, 'd'), false},
                                    });
}

TEST(InputChecks, NormalizedEmailIsTrimmedAndFullyLowerCased) {
  const struct {
    const char* name;
    std::string input;
    std::string expected;
  } cases[] = {
      {"ASCII", "  User.Name@QQ.COM \n", "user.name@qq.com"},
      {"Unicode white space", "\u3000\u00A0a@qq.com\u2028", "a@qq.com"},
      {"inner space kept", "a b@qq.com", "a b@qq.com"},
      {"dotted capital I gains a combining dot", "\u0130@qq.com", "i\u0307@qq.com"},
      {"final sigma", "\u03A3\u0391\u03A3@qq.com", "\u03C3\u03B1\u03C2@qq.com"},
      {"capital sharp s", "\u1E9E@qq.com", "\u00DF@qq.com"},
      {"full-width letter", "\uFF21@qq.com", "\uFF41@qq.com"},
      {"empty", "", ""},
      {"blanks only", " \t", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(normalize_email(c.input), c.expected);
  }
  // is_qq_email rejects an upper-case domain as typed. Once the address is normalized, the same
  // input passes.
  EXPECT_TRUE(is_qq_email(normalize_email(" A@QQ.com ")));
}

}  // namespace
}  // namespace velloran
