#include "compose/offline_prefix.h"

#include <chrono>
#include <filesystem>
#include <random>
#include <system_error>

#include "platform/file.h"
#include "platform/paths.h"

COfflinePrefix::~COfflinePrefix() {
  if (dir_.empty()) return;
  plat::SetPrefixForTesting("");
  plat::RemoveTree(plat::FromNativePath(dir_));
}

bool COfflinePrefix::Create(std::string* error) {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::random_device rd;
  std::mt19937_64 rng(
      (static_cast<uint64_t>(rd()) << 32) ^
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path p = base / ("kivlist-" + std::to_string(rng() % 1000000000000ULL));
    // create_directory is false for an existing directory: try another name.
    if (!std::filesystem::create_directory(p, ec)) {
      if (ec) break;
      continue;
    }
    dir_ = p.string();
    const std::string sys = plat::FromNativePath(dir_ + "/system.ini");
    if (!plat::WriteWholeFileAtomic(sys, "[system]\nacp=936\n") ||
        !plat::CreateDirectories(plat::FromNativePath(dir_ + "/windows/system32"))) {
      if (error) *error = "cannot prepare the temporary prefix " + dir_;
      return false;
    }
    plat::SetPrefixForTesting(dir_);
    return true;
  }
  if (error) {
    *error = "cannot create a temporary directory in " + base.string() +
             (ec ? ": " + ec.message() : std::string());
  }
  return false;
}
