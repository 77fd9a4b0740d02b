// Checks of what the user typed, applied before anything is sent, and the
// normalisation some callers apply first. The predicates neither trim nor
// change case: callers normalise first where they want it.
#pragma once

#include <string>
#include <string_view>

#include "shared_constants.h"  // QQ_MAIL_DOMAIN: the domain every e-mail address must have

namespace velloran {

// A non-empty local part without Unicode white space, one "@", then exactly
// QQ_MAIL_DOMAIN (case-sensitive) and nothing after it.
bool is_qq_email(std::string_view email);

// 1 to 64 bytes, each "-", an ASCII digit or an ASCII letter.
bool is_valid_account_id(std::string_view account_id);

// At least 8 characters (code points) and at most 72 UTF-8 bytes.
bool is_valid_password(std::string_view password);

// Exactly 6 bytes, each an ASCII digit.
bool is_valid_verify_code(std::string_view code);

// A card code whose trimmed form (trim_unicode_white_space) is 1 to 64 bytes.
bool is_valid_card_code(std::string_view code);

// A device id whose trimmed form (trim_unicode_white_space) is 16 to 256 bytes.
bool is_valid_device_id(std::string_view device_id);

// An e-mail address as sign-in and verification e-mails send it: trimmed,
// then lower-cased by the full Unicode lower-case mapping.
std::string normalize_email(std::string_view email);

}  // namespace velloran
