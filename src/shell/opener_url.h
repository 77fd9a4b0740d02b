// The link opener's rule: which texts from the page may reach the desktop's
// default handler. Kept apart from the window so the whole rule is tested as
// a table; the platform only launches what this admits.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velloran {

// The URL to open for `text`, or none when it is refused. Admitted: a text
// that starts with "http://", "https://", "mailto:" or "tel:", is UTF-8
// without any control character or white space, and parses as a URL of that
// scheme; a mailto URL may carry the headers to, cc, bcc, subject and body
// only (any other would be dropped or obeyed by the mail program unseen), and
// no part of it but a body's value may hold a percent-encoded control
// character or line break (decoded, it would start a hidden header); a tel
// URL holds a phone number only: digits, "+", "*", "#", the separators
// "-", ".", "(", ")" and %20, and an optional ";ext=" extension.
// The answer is the parser's serialisation, so the handler gets the URL that
// was checked.
std::optional<std::string> opener_url(std::string_view text);

}  // namespace velloran
