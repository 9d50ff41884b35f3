// A throw-away prefix for the offline tools: a fresh temporary directory that
// stands for the machine's Windows-side state (registry, INI files,
// application-data folder) for as long as the object lives, with the system
// code page fixed to 936 so that GBK text is scanned by whole characters.
#pragma once

#include <string>

class COfflinePrefix {
 public:
  COfflinePrefix() = default;
  // Switches back to the environment's prefix and removes the directory.
  ~COfflinePrefix();
  COfflinePrefix(const COfflinePrefix&) = delete;
  COfflinePrefix& operator=(const COfflinePrefix&) = delete;

  // Creates the directory and switches this process to it. False (with the
  // reason in *error) when no directory could be made.
  bool Create(std::string* error);
  // Native path of the prefix directory; empty before Create.
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};
