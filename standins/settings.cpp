/*
 * Turns the values under a registry key into a complete Settings, and builds, vets and masks the
 * URLs and file names used with it. ReadSettings starts from the defaults and lets each usable
 * value replace its own field, so a missing key or value leaves that default standing. A source
 * that is present but unreadable is reported through the error field while the timeouts are still
 * read.
 */
#include "standins/settings.h"

#include <cstring>
#include <string>

#include "platform/crt.h"
#include "platform/registry.h"

namespace sib {
namespace {

enum class Read { kOk, kMissing, kTooLong, kNotAString };

Read ReadString(const plat::RegKey& key, const char* name, std::string* out) {
  // A 2047-byte value and its terminator fill the 2048 bytes offered. The extra zeroed byte ends
  // an unterminated value, which then measures 2048 and is too long.
  char buf[kMaxSourceBytes + 2] = {};
  uint32_t type = 0;
  uint32_t size = sizeof buf - 1;
  LONG rc = key.QueryValue(name, &type, buf, &size);
  if (rc != ERROR_SUCCESS) return rc == ERROR_MORE_DATA ? Read::kTooLong : Read::kMissing;
  if (type != plat::REG_SZ && type != plat::REG_EXPAND_SZ) return Read::kNotAString;
  const size_t n = strnlen(buf, sizeof buf);
  if (n > kMaxSourceBytes) return Read::kTooLong;
  out->assign(buf, n);
  return Read::kOk;
}

long ReadSeconds(const plat::RegKey& key, const char* name, long fallback) {
  uint32_t type = 0;
  uint32_t dword = 0;
  uint32_t size = sizeof dword;
  long value = fallback;
  // The type test matters because a short string such as "7" also fits in four bytes.
  if (key.QueryValue(name, &type, &dword, &size) == ERROR_SUCCESS && type == plat::REG_DWORD &&
      size == sizeof dword) {
    value = static_cast<long>(dword);
  } else if (std::string text; ReadString(key, name, &text) == Read::kOk) {
    value = plat::Atol(text.c_str());
  }
  // 100000 becomes 3600, while "soon" parses as 0 and gives the fallback.
  if (value < 1) return fallback;
  return value > 3600 ? 3600 : value;
}

}  // namespace

Settings ReadSettings(const char* registryKey) {
  Settings s;
  s.source = DefaultSource();
  plat::RegKey key;
  if (key.Open(registryKey) != ERROR_SUCCESS) return s;
  std::string source;
  switch (ReadString(key, "source", &source)) {
    case Read::kOk:
      if (!source.empty()) s.source = source;
      break;
    case Read::kTooLong:
      s.error = "the source setting is longer than " + std::to_string(kMaxSourceBytes) + " bytes";
      break;
    case Read::kNotAString:
      s.error = "the source setting is not a string";
      break;
    case Read::kMissing:
      break;
  }
  s.connectTimeoutSec = ReadSeconds(key, "connect_timeout", s.connectTimeoutSec);
  s.lowSpeedTimeSec = ReadSeconds(key, "low_speed_time", s.lowSpeedTimeSec);
  s.totalTimeoutSec = ReadSeconds(key, "total_timeout", s.totalTimeoutSec);
  return s;
}

bool IsPlainFileName(const char* fileName) {
  if (fileName == nullptr || *fileName == '\0') return false;
  return std::strpbrk(fileName, "/\\") == nullptr && std::strstr(fileName, "..") == nullptr;
}

std::string FileUrl(const std::string& base, const char* fileName) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = base;
  if (url.empty() || url.back() != '/') url += '/';
  for (const char* p = fileName; *p; ++p) {
    // Unsigned, so that byte 0xC6 indexes the hex table at 12 and 6.
    unsigned char c = static_cast<unsigned char>(*p);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

std::string RedactUrl(const std::string& url) {
  size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  size_t hostStart = scheme + 3;
  size_t hostEnd = url.find_first_of("/?#", hostStart);
  if (hostEnd == std::string::npos) hostEnd = url.size();
  size_t at = url.rfind('@', hostEnd);
  if (at == std::string::npos || at < hostStart || at >= hostEnd) return url;
  return url.substr(0, hostStart) + "***" + url.substr(at);
}

}  // namespace sib
