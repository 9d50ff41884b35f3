#include "compose/offline_prefix.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

#include "platform/paths.h"

// The directory is made, written and removed with the standard library: the
// platform layer would first look at (and create) the environment's prefix.
COfflinePrefix::~COfflinePrefix() {
  if (dir_.empty()) return;
  plat::SetPrefixForTesting("");
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

bool COfflinePrefix::SetCodePage(uint32_t codePage) {
  if (dir_.empty()) return false;
  {
    std::ofstream out(dir_ + "/system.ini", std::ios::binary | std::ios::trunc);
    out << "[system]\nacp=" << codePage << "\n";
    if (!out.flush()) return false;
  }
  plat::SetPrefixForTesting(dir_);  // drops what was cached for the old code page
  return true;
}

bool COfflinePrefix::Create(uint32_t codePage, std::string* error) {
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
    if (!std::filesystem::create_directories(p / "windows" / "system32", ec) ||
        !SetCodePage(codePage)) {
      if (error) *error = "cannot prepare the temporary prefix " + dir_;
      return false;
    }
    return true;
  }
  if (error) {
    *error = "cannot create a temporary directory in " + base.string() +
             (ec ? ": " + ec.message() : std::string());
  }
  return false;
}
