// A throw-away prefix for the offline tools: a fresh temporary directory that
// stands for the machine's Windows-side state (registry, INI files,
// application-data folder) for as long as the object lives, with a fixed
// system code page: 936 while lists are parsed and composed, so that GBK text
// is scanned by whole characters, and a single-byte one while files named on
// the command line are read, so that their paths are taken byte for byte.
#pragma once

#include <cstdint>
#include <string>

class COfflinePrefix {
 public:
  COfflinePrefix() = default;
  // Switches back to the environment's prefix and removes the directory.
  ~COfflinePrefix();
  COfflinePrefix(const COfflinePrefix&) = delete;
  COfflinePrefix& operator=(const COfflinePrefix&) = delete;

  // Creates the directory with the given system code page and switches this
  // process to it. False (with the reason in *error) when no directory could
  // be made.
  bool Create(uint32_t codePage, std::string* error);
  // Changes the prefix's system code page.
  bool SetCodePage(uint32_t codePage);
  // Native path of the prefix directory; empty before Create.
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};
