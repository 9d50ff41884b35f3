// The ANSI code page as the service holds it: the "ACP" override of section
// "lang" of "Tesmora.ini" (Windows directory) when it is set, else the
// system's code page, asked once at first use and kept.
#pragma once

#include <atomic>
#include <cstdint>

// Reads the override; 0 when the file, section or key is missing.
uint32_t ReadCodePageOverride();

// True for the Chinese code pages (936, 950), which pick the Chinese list files.
inline bool IsChineseCodePage(uint32_t codePage) { return codePage == 936 || codePage == 950; }

class CodePageSetting {
 public:
  // `stored` is the override (0 = none).
  explicit CodePageSetting(uint32_t stored) : stored_(stored) {}
  // The stored value; when it is 0, the system's code page, which is stored.
  // Every thread that races here stores the same value.
  uint32_t Get();

 private:
  std::atomic<uint32_t> stored_;
};
