// Any bytes as a backup manifest: what reads writes back to bytes that read
// as the same manifest and write the same bytes again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codex_config/backup_manifest.h"

namespace {

using namespace velloran;

void require(bool condition) {
  if (!condition) __builtin_trap();
}

bool same_manifest(const BackupManifest& a, const BackupManifest& b) {
  return a.version == b.version && a.codex_home == b.codex_home && a.auth_existed == b.auth_existed &&
         a.config_existed == b.config_existed && a.auth_sha256 == b.auth_sha256 &&
         a.config_sha256 == b.config_sha256 && a.official_provider == b.official_provider &&
         a.thread_providers == b.thread_providers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Result<BackupManifest> manifest = parse_backup_manifest(bytes);
  if (!manifest.ok()) return 0;
  std::string written = serialize_backup_manifest(*manifest);
  Result<BackupManifest> again = parse_backup_manifest(written);
  require(again.ok() && same_manifest(*again, *manifest));
  require(serialize_backup_manifest(*again) == written);
  return 0;
}
