// Viewer region and use time, read fresh at every composition.
#include "compose/viewer_context.h"

#include <cstring>
#include <string>

#include "channels/channel_store.h"
#include "platform/clock.h"
#include "platform/crt.h"
#include "platform/ini.h"
#include "platform/registry.h"

namespace {

// Registry values are read into a cleared buffer of this size; a value counts
// only when it is shorter.
constexpr uint32_t kRegionValueBuffer = 40;
// Wide characters of the statistics value buffer.
constexpr uint32_t kUsedSecondsBuffer = 260;

// Reads one region value. True when it counts; `text` is then its bytes up to
// the first zero.
bool ReadRegionValue(const plat::RegKey& key, const char* name, std::string* text) {
  char buf[kRegionValueBuffer];
  std::memset(buf, 0, sizeof buf);
  uint32_t type = plat::REG_NONE;
  uint32_t size = sizeof buf;
  if (key.QueryValue(name, &type, buf, &size) != ERROR_SUCCESS) return false;
  if (type != plat::REG_SZ && type != plat::REG_EXPAND_SZ) return false;
  if (size == 0 || size >= kRegionValueBuffer) return false;
  // The buffer is one byte longer than any value that counts and was cleared,
  // so it always holds a zero.
  *text = std::string(buf, ::strnlen(buf, sizeof buf));
  return true;
}

}  // namespace

bool RefreshViewerRegion(CChannelStore& store) {
  plat::RegKey key;
  if (key.Open(kRegionKey) != ERROR_SUCCESS) return false;

  ViewerRegion region = store.Viewer().Region();
  region.combined.clear();
  struct Part {
    const char* name;
    std::string* field;
  };
  const Part parts[] = {
      {"country", &region.country}, {"area", &region.area}, {"province", &region.province},
      {"city", &region.city},       {"net", &region.net},
  };
  for (const Part& part : parts) {
    std::string text;
    if (!ReadRegionValue(key, part.name, &text)) continue;
    *part.field = text;
    if (text.empty()) continue;
    if (part.field == &region.country) {
      region.combined = text;
    } else {
      region.combined += '/';
      region.combined += text;
    }
  }
  key.Close();
  store.Viewer().SetRegion(region);
  return true;
}

int64_t ReadUsedSeconds(CChannelStore& store, bool live) {
  const wchar_t* section = live ? L"stat" : L"vstat";
  wchar_t buf[kUsedSecondsBuffer];
  buf[0] = 0;
  uint32_t n = plat::GetPrivateProfileStringW(section, L"totalusedsec", L"0", buf,
                                              kUsedSecondsBuffer, L"kivnetwork.ini");
  int64_t seconds = n != 0 ? plat::Wtoi64(buf) : 0;
  store.Viewer().SetUsedSeconds(seconds);
  return seconds;
}

int64_t UsedSecondsReader::Read() {
  const uint32_t now = plat::GetTickCount();
  if (!read_ || now != tick_) {
    seconds_ = ReadUsedSeconds(store_, live_);
    tick_ = now;
    read_ = true;
  } else {
    store_.Viewer().SetUsedSeconds(seconds_);
  }
  return seconds_;
}
