/*
 * Reads the override with 0 as its default, which Get takes as unset and replaces with the
 * system's code page.
 */
#include "channels/code_page.h"

#include "platform/codepage.h"
#include "platform/ini.h"

uint32_t ReadCodePageOverride() {
  return static_cast<uint32_t>(plat::GetPrivateProfileInt("lang", "ACP", 0, "Tesmora.ini"));
}

uint32_t CodePageSetting::Get() {
  uint32_t cp = stored_.load(std::memory_order_relaxed);
  if (cp == 0) {
    cp = plat::GetACP();
    stored_.store(cp, std::memory_order_relaxed);
  }
  return cp;
}
