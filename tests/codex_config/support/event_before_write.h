// A file system that lets another program act at one moment of an operation:
// just before the first file whose path starts with a given prefix is opened
// for writing.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "codex_config/support/forwarding_file_system.h"

namespace velloran::testing {

// The file system of `inner`, which runs `event` once, just before the first
// file whose path starts with `trigger` is opened for writing.
class EventBeforeWrite final : public ForwardingFileSystem {
 public:
  EventBeforeWrite(FileSystem& inner, std::string trigger, std::function<void()> event)
      : ForwardingFileSystem(inner), trigger_(std::move(trigger)), event_(std::move(event)) {}

  int open_for_write(const std::string& path, mode_t mode, int* fd) override {
    if (event_ && path.rfind(trigger_, 0) == 0) std::exchange(event_, nullptr)();
    return inner_.open_for_write(path, mode, fd);
  }

 private:
  std::string trigger_;
  std::function<void()> event_;
};

}  // namespace velloran::testing
