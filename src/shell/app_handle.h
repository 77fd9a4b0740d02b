// The application handle that the Codex commands and delete_customer_session
// receive: the way to the application data folder. Made once at start-up,
// before any command runs; read-only afterwards, so any thread may use it.
#pragma once

#include <filesystem>

#include "base/result.h"

namespace velloran {

class AppHandle {
 public:
  explicit AppHandle(Result<std::filesystem::path> data_folder) : data_folder_(std::move(data_folder)) {}

  // The application data folder (not created), or why it is unknown.
  const Result<std::filesystem::path>& application_data_folder() const { return data_folder_; }

 private:
  Result<std::filesystem::path> data_folder_;
};

}  // namespace velloran
