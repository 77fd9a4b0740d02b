#include "shell/store_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace velloran {
namespace {

std::string errno_text(int err) { return std::strerror(err); }

// Creates the folder (owner-only) and its parents when missing.
Status ensure_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return {};
  std::filesystem::create_directories(folder.parent_path(), ec);
  if (ec) return fail("cannot create " + folder.parent_path().string() + ": " + ec.message());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail("cannot create " + folder.string() + ": " + errno_text(errno));
  }
  return {};
}

}  // namespace

bool is_bare_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

int sync_folder(const std::filesystem::path& folder) {
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return errno;
  int error = ::fsync(dir) == 0 ? 0 : errno;
  ::close(dir);
  return error;
}

Status write_file_atomically(const std::filesystem::path& path, std::string_view text, FolderSync sync) {
  std::string temp = path.string() + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return fail("cannot write " + path.string() + ": " + errno_text(errno));
  auto give_up = [&](const std::string& what) -> Status {
    int err = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return fail(what + " " + path.string() + ": " + errno_text(err));
  };
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return give_up("cannot write");
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return give_up("cannot write");
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return fail("cannot write " + path.string() + ": " + errno_text(err));
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return fail("cannot replace " + path.string() + ": " + errno_text(err));
  }
  // Until the folder is synced the rename may not survive a crash.
  if (int error = sync(path.parent_path()); error != 0) {
    return fail("cannot write " + path.string() + ": " + errno_text(error));
  }
  return {};
}

bool StoreService::is_page_file_name(std::string_view name) const {
  constexpr std::string_view kSuffix = ".json";
  if (!is_bare_file_name(name) || name.size() <= kSuffix.size() || !name.ends_with(kSuffix)) return false;
  for (const std::string& core : core_names_) {
    if (name == core) return false;
  }
  return true;
}

Result<Json*> StoreService::open(std::string_view name) {
  if (!is_page_file_name(name)) return fail("store path must be a plain file name");
  auto it = stores_.find(name);
  if (it != stores_.end()) return &it->second;
  if (!folder_) return fail(folder_.error());

  std::filesystem::path path = folder_.value() / std::string(name);
  Json content = Json::object();
  std::ifstream in(path, std::ios::binary);
  if (in) {
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return fail("cannot read store " + std::string(name));
    Result<Json> parsed = parse_json(text);
    if (!parsed || !parsed->is_object()) {
      return fail("store " + std::string(name) + " does not hold a JSON object");
    }
    content = std::move(parsed.value());
  } else {
    std::error_code ec;
    bool exists = std::filesystem::exists(path, ec);
    if (exists || (ec && ec != std::errc::no_such_file_or_directory)) {
      return fail("cannot read store " + std::string(name));
    }
  }
  auto [inserted, _] = stores_.emplace(std::string(name), std::move(content));
  return &inserted->second;
}

Status StoreService::load(std::string_view name) {
  std::lock_guard<std::mutex> lock(mu_);
  Result<Json*> store = open(name);
  if (!store) return fail(store.error());
  return {};
}

Result<StoreValue> StoreService::get(std::string_view name, std::string_view key) {
  std::lock_guard<std::mutex> lock(mu_);
  Result<Json*> store = open(name);
  if (!store) return fail(store.error());
  Json& object = *store.value();
  auto it = object.find(std::string(key));
  if (it == object.end()) return StoreValue{false, Json()};
  return StoreValue{true, *it};
}

Status StoreService::set(std::string_view name, std::string_view key, Json value) {
  std::lock_guard<std::mutex> lock(mu_);
  Result<Json*> store = open(name);
  if (!store) return fail(store.error());
  std::filesystem::path path = folder_.value() / std::string(name);
  if (write_json(value).size() > kMaxStoreValueBytes) {
    return fail("cannot write " + path.string() + ": " + errno_text(EFBIG));
  }
  Json next = *store.value();
  next[std::string(key)] = std::move(value);
  Status made = ensure_folder(folder_.value());
  if (!made) return made;
  Status written = write_file_atomically(path, write_json_pretty(next), sync_);
  if (!written) return written;
  *store.value() = std::move(next);
  return {};
}

}  // namespace velloran
