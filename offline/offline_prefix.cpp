/*
 * Holds a temporary prefix directory: Create makes it and switches the process to it, SetCodePage
 * fails without it, and the destructor removes it.
 */
#include "offline/offline_prefix.h"

#include "platform/paths.h"
#include "platform/testing/path_overrides.h"

COfflinePrefix::~COfflinePrefix() { plat::RemoveTempPrefix(dir_); }

bool COfflinePrefix::SetCodePage(uint32_t codePage) {
  return !dir_.empty() && plat::SetPrefixCodePage(dir_, codePage);
}

bool COfflinePrefix::Create(uint32_t codePage, std::string* error) {
  dir_ = plat::CreateTempPrefix("kivlist", codePage, error);
  if (dir_.empty()) return false;
  plat::SetPrefixForTesting(dir_);
  return true;
}
