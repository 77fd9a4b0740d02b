// Composite failure texts of the Codex configuration manager.
#include "codex_config/codex_errors.h"

#include <system_error>

namespace velloran::codex_text {

// For error 13 the text is the prefix, the system's message for 13, then " (os error 13)".
std::string replace_failed(int error_number) {
  std::string text(kReplaceFailedPrefix);
  text += std::system_category().message(error_number);
  text += " (os error ";
  text += std::to_string(error_number);
  text += ')';
  return text;
}

std::string config_invalid(const std::vector<std::string>& problems) {
  std::string text(kConfigInvalidHead);
  for (size_t i = 0; i < problems.size(); ++i) {
    // The separator goes only between problems; an empty list gives the head alone.
    if (i > 0) text += kProblemSeparator;
    text += problems[i];
  }
  return text;
}

std::string rollback_failed(std::string_view failure, std::string_view rollback_failure) {
  std::string text(kRollbackFailedHead);
  // The failure's own code stays inside, after the rollback head.
  text += failure;
  text += kRollbackFailedJoin;
  text += rollback_failure;
  return text;
}

}  // namespace velloran::codex_text
