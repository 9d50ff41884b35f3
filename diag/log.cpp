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
constexpr char kSwitchFile[] = "kivcdn_config.ini";
// The switch was read from the prefix's log folder: the logs go there too.
std::atomic<bool> g_logsInPrefix{false};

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
    // A lead byte that ends the text counts as one byte. With max 4 and one ASCII byte before two
    // pairs, i goes 1, 3 and stops, since 3 + 2 exceeds 4.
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

std::string PrefixLogFolder() {
#ifndef _WIN32
  // Only a prefix that is the user's own and closed to others.
  const std::string prefix = plat::PrefixDir();
  if (!prefix.empty() && plat::PrefixProblem().empty()) {
    return plat::FromNativePath(prefix) + "\\log\\";
  }
#endif
  return std::string();
}

void ReadLogSwitch() {
  std::string dir;
  const bool haveExe = GetExeDirectory(&dir);
  std::string ini = haveExe ? dir + kSwitchFile : std::string();
  bool inPrefix = false;
  // No switch file beside the executable (an installed one, in a folder the
  // user cannot write): the prefix's log folder may hold it.
  if (!haveExe || !plat::PathExists(ini)) {
    const std::string alt = PrefixLogFolder();
    if (!alt.empty() && plat::PathExists(alt + kSwitchFile)) {
      ini = alt + kSwitchFile;
      inPrefix = true;
    }
  }
  if (ini.empty()) return;
  g_logsInPrefix.store(inPrefix, std::memory_order_relaxed);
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
  const std::string alt = PrefixLogFolder();
  const bool inPrefix = g_logsInPrefix.load(std::memory_order_relaxed) && !alt.empty();
  if (inPrefix) {
    dir = alt;
  } else if (!GetExeDirectory(&dir)) {
    dir.clear();
  }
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
  if (!f.Open(path, plat::GENERIC_WRITE, 0, plat::OPEN_ALWAYS, plat::OPEN_NO_SYMLINK)) {
    // The executable's folder cannot take the file (an installed executable's
    // folder is not the user's to write): into the prefix's log folder. A file
    // another writer holds open drops the line, as everywhere.
    if (inPrefix || alt.empty() || plat::LastError() == ERROR_SHARING_VIOLATION) return;
    pn = plat::Format(path, sizeof path, "%s%s.log", alt.c_str(), category);
    if (pn < 0 || static_cast<size_t>(pn) >= sizeof path) return;
    plat::CreateDirectory(alt);  // the owner's only; an existing folder is fine
    if (!f.Open(path, plat::GENERIC_WRITE, 0, plat::OPEN_ALWAYS, plat::OPEN_NO_SYMLINK)) return;
  }
  f.Seek(0, plat::FILE_END, nullptr);
  uint32_t written = 0;
  f.Write(line, static_cast<uint32_t>(len), &written);
}
