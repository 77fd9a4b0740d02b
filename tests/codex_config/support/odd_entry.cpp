// Planting entries of the wrong type, and the watchdog.
#include "codex_config/support/odd_entry.h"

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "codex_config/support/test_files.h"

namespace velloran::testing {

const char* name_of(OddKind kind) {
  switch (kind) {
    case OddKind::kLink: return "link";
    case OddKind::kDanglingLink: return "link to nothing";
    case OddKind::kFolder: return "empty folder";
    case OddKind::kFullFolder: return "folder with a file";
    case OddKind::kFifo: return "FIFO";
    case OddKind::kHugeFile: return "huge sparse file";
  }
  return "?";
}

void plant_odd_entry(const std::string& path, OddKind kind, const std::string& link_target) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  switch (kind) {
    case OddKind::kLink:
      ASSERT_EQ(::symlink(link_target.c_str(), path.c_str()), 0) << path;
      break;
    case OddKind::kDanglingLink:
      ASSERT_EQ(::symlink((link_target + ".none").c_str(), path.c_str()), 0) << path;
      break;
    case OddKind::kFolder:
      ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
      break;
    case OddKind::kFullFolder:
      ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
      put_file(path + "/kept", "kept");
      break;
    case OddKind::kFifo:
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
      break;
    case OddKind::kHugeFile: {
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ASSERT_GE(fd, 0) << path;
      ASSERT_EQ(::ftruncate(fd, kHugeFileBytes), 0) << path;
      ::close(fd);
      break;
    }
  }
}

bool ends_in_time(const std::function<void()>& call, const std::vector<std::string>& fifos) {
  // The thread is detached when it does not end, so the state it uses is
  // shared with it rather than borrowed.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> ended = done->get_future();
  std::thread([call, done] {
    call();
    done->set_value();
  }).detach();
  if (ended.wait_for(std::chrono::seconds(kWatchdogSeconds)) == std::future_status::ready) return true;
  ADD_FAILURE() << "the call waited more than " << kWatchdogSeconds << " s";
  // A call may open a FIFO again after each release: each round gives every
  // FIFO a writer (or a reader) that comes and goes at once.
  do {
    for (const std::string& fifo : fifos) {
      int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
  } while (ended.wait_for(std::chrono::milliseconds(kReleaseRoundMs)) != std::future_status::ready);
  return false;
}

}  // namespace velloran::testing
