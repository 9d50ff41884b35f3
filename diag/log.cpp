#include "diag/log.h"

#include <cstdarg>
#include <cstring>
#include <new>
#include <string>

#include "diag/log_format.h"
#include "platform/codepage.h"
#include "platform/crt.h"
#include "platform/file.h"
#include "platform/ini.h"
#include "platform/paths.h"

std::atomic<int32_t> g_logEnabled{0};

namespace {
constexpr size_t kMessageMax = 4096;
constexpr size_t kPathMax = 512;
constexpr size_t kTimeMax = 128;
constexpr size_t kLineMax = 4096;

// Length of `s` cut to at most `max` bytes without splitting a double-byte
// character of the ANSI code page.
size_t CutToCharacters(const char* s, size_t len, size_t max) {
  if (len <= max) return len;
  const uint8_t* lead = plat::LeadByteTable(plat::GetACP());
  size_t i = 0;
  while (i < max) {
    size_t step = (lead[static_cast<unsigned char>(s[i])] && i + 1 < len) ? 2 : 1;
    if (i + step > max) break;
    i += step;
  }
  return i;
}
}  // namespace

bool GetExeDirectory(std::string* dir) {
  std::string path = plat::GetModuleFileName(nullptr);
  if (path.size() >= 260) path.resize(259);  // the 260-byte module path buffer
  size_t p = path.rfind('\\');
  if (p == std::string::npos) return false;
  if (dir) *dir = path.substr(0, p + 1);
  return true;
}

void ReadLogSwitch() {
  std::string dir;
  if (!GetExeDirectory(&dir)) return;
  std::string ini = dir + "kivcdn_config.ini";
  g_logEnabled.store(plat::GetPrivateProfileInt("Debug", "open_channellist_log", 0, ini.c_str()),
                     std::memory_order_relaxed);
}

void LogLine(const char* category, const char* format, ...) {
  if (!LogEnabled() || category == nullptr || format == nullptr) return;

  // The values show their control characters escaped: a value cannot end
  // this line or make one of its own.
  std::string message;
  try {
    va_list ap;
    va_start(ap, format);
    message = FormatLogMessage(format, ap);
    va_end(ap);
  } catch (const std::bad_alloc&) {
    return;
  }
  size_t msgLen = std::min(message.size(), kMessageMax - 1);

  std::string dir;
  if (!GetExeDirectory(&dir)) dir.clear();
  char path[kPathMax];
  int pn = plat::Format(path, sizeof path, "%s%s.log", dir.c_str(), category);
  if (pn < 0 || static_cast<size_t>(pn) >= sizeof path) return;  // path too long: drop

  plat::LocalTime t = plat::GetLocalTime();
  char timeText[kTimeMax];
  int tn = plat::Format(timeText, sizeof timeText, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month,
                        t.day, t.hour, t.minute, t.second);
  if (tn < 0) return;

  // time TAB message CR LF NUL must fit the line buffer: cut the message.
  size_t room = kLineMax - static_cast<size_t>(tn) - 1 - 2 - 1;
  msgLen = CutToCharacters(message.data(), msgLen, room);
  char line[kLineMax];
  size_t len = 0;
  std::memcpy(line, timeText, static_cast<size_t>(tn));
  len += static_cast<size_t>(tn);
  line[len++] = '\t';
  std::memcpy(line + len, message.data(), msgLen);
  len += msgLen;
  line[len++] = '\r';
  line[len++] = '\n';
  line[len] = '\0';

  plat::File f;
  // Never through a link planted at the log's name.
  if (!f.Open(path, plat::GENERIC_WRITE, 0, plat::OPEN_ALWAYS, plat::OPEN_NO_SYMLINK)) return;
  f.Seek(0, plat::FILE_END, nullptr);
  uint32_t written = 0;
  f.Write(line, static_cast<uint32_t>(len), &written);
}
