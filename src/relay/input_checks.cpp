// Input checks and e-mail normalisation over UTF-8, with ICU's character
// properties and case mapping.
#include "relay/input_checks.h"

#include <cstdint>

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unicode/utypes.h>

#include "net/unicode_trim.h"

namespace velloran {
namespace {

// ICU's UTF-8 macros index with int32_t; longer texts are never typed input.
constexpr size_t kMaxScanned = INT32_MAX;

bool is_white_space(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool is_account_id_char(char c) {
  return c == '-' || is_ascii_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

bool is_qq_email(std::string_view email) {
  size_t at = email.find('@');
  std::string_view local = email.substr(0, at);
  if (local.empty() || local.size() > kMaxScanned) return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(local.data());
  int32_t length = static_cast<int32_t>(local.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (is_white_space(c)) return false;
  }
  if (at == std::string_view::npos) return false;
  std::string_view rest = email.substr(at + 1);
  size_t next_at = rest.find('@');
  if (rest.substr(0, next_at) != QQ_MAIL_DOMAIN) return false;
  return next_at == std::string_view::npos;
}

bool is_valid_account_id(std::string_view account_id) {
  if (account_id.empty() || account_id.size() > 64) return false;
  for (char c : account_id) {
    if (!is_account_id_char(c)) return false;
  }
  return true;
}

bool is_valid_password(std::string_view password) {
  if (password.size() > 72) return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(password.data());
  int32_t length = static_cast<int32_t>(password.size());
  int32_t characters = 0;
  for (int32_t i = 0; i < length; ++characters) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
  }
  return characters >= 8;
}

bool is_valid_verify_code(std::string_view code) {
  if (code.size() != 6) return false;
  for (char c : code) {
    if (!is_ascii_digit(c)) return false;
  }
  return true;
}

bool is_valid_card_code(std::string_view code) {
  size_t size = trim_unicode_white_space(code).size();
  return size >= 1 && size <= 64;
}

bool is_valid_device_id(std::string_view device_id) {
  size_t size = trim_unicode_white_space(device_id).size();
  return size >= 16 && size <= 256;
}

std::string normalize_email(std::string_view email) {
  std::string_view trimmed = trim_unicode_white_space(email);
  if (trimmed.empty() || trimmed.size() > kMaxScanned / 4) return std::string(trimmed);
  UErrorCode status = U_ZERO_ERROR;
  // The root locale: the full mapping of the Unicode data, without the
  // Turkish or Lithuanian special cases.
  UCaseMap* map = ucasemap_open("", U_FOLD_CASE_DEFAULT, &status);
  if (U_FAILURE(status)) return std::string(trimmed);
  // Lower-casing may lengthen the text ("İ" becomes "i" and a combining dot);
  // a first guess that is too short is corrected by the size ICU reports.
  std::string lowered(trimmed.size() * 3 + 16, '\0');
  int32_t written = ucasemap_utf8ToLower(map, lowered.data(), static_cast<int32_t>(lowered.size()), trimmed.data(),
                                         static_cast<int32_t>(trimmed.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    lowered.assign(static_cast<size_t>(written), '\0');
    written = ucasemap_utf8ToLower(map, lowered.data(), static_cast<int32_t>(lowered.size()), trimmed.data(),
                                   static_cast<int32_t>(trimmed.size()), &status);
  }
  ucasemap_close(map);
  if (U_FAILURE(status)) return std::string(trimmed);
  lowered.resize(static_cast<size_t>(written));
  return lowered;
}

}  // namespace velloran
