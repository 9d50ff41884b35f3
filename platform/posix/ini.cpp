// Profile reads: the file syntax of ini_syntax.h, the lookup and copy rules of
// the system's profile functions, a cache of parsed files.
#include "platform/ini.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "platform/ascii.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/ini_syntax.h"
#include "platform/paths.h"
#include "platform/posix/prefix_internal.h"

namespace plat {
namespace {

// The integer read copies the value into a buffer of this many characters first,
// as the system's call does, so longer values are cut before they are converted.
constexpr uint32_t kIntBufferChars = 30;

struct CacheEntry {
  int64_t mtimeNs = -1;
  int64_t size = -1;
  uint64_t inode = 0;
  const uint8_t* lead = nullptr;  // code page the file was parsed in
  std::shared_ptr<const detail::IniFile> parsed;
};

std::mutex g_mu;
std::map<std::string, CacheEntry> g_cache;  // by native path

// The parsed file, or null when it does not exist. Reparses when the file's
// identity, size or modification time, or the code page, changed.
std::shared_ptr<const detail::IniFile> Load(const std::string& native, const uint8_t* lead) {
  struct stat st;
  if (stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  int64_t mt = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  {
    std::lock_guard<std::mutex> lk(g_mu);
    auto it = g_cache.find(native);
    if (it != g_cache.end() && it->second.mtimeNs == mt && it->second.size == st.st_size &&
        it->second.inode == st.st_ino && it->second.lead == lead) {
      return it->second.parsed;
    }
  }
  std::string text;
  if (!detail::ReadNativeFile(native, &text)) return nullptr;
  auto parsed = std::make_shared<const detail::IniFile>(detail::ParseIni(text, lead));
  std::lock_guard<std::mutex> lk(g_mu);
  g_cache[native] = CacheEntry{mt, static_cast<int64_t>(st.st_size),
                               static_cast<uint64_t>(st.st_ino), lead, parsed};
  return parsed;
}

bool Lookup(const std::string& native, const char* section, const char* key, const uint8_t* lead,
            std::string* out) {
  if (section == nullptr || key == nullptr) return false;
  auto p = Load(native, lead);
  if (!p) return false;
  auto s = p->sections.find(detail::FoldIniName(section, lead));
  if (s == p->sections.end()) return false;
  auto k = s->second.find(detail::FoldIniName(key, lead));
  if (k == s->second.end()) return false;
  *out = std::string(detail::UnquoteIniValue(k->second));
  return true;
}

std::string ResolveNative(const char* file) {
  std::string f = file ? file : "";
  if (f.find('\\') == std::string::npos && f.find('/') == std::string::npos) {
    std::string windows = GetWindowsDirectory();
    if (windows.empty()) return "";  // the prefix may not be used: no such file
    f = windows + "\\" + f;
  }
  return ToNativePath(f);
}

std::string Narrow(const wchar_t* w) {
  std::string s;
  if (w) {
    for (; *w; ++w) s += static_cast<char>(static_cast<unsigned char>(*w));
  }
  return s;
}

// Copies text into buf of `size` bytes, cut to fit with a terminating zero
// without splitting a double-byte character. Returns the bytes copied.
uint32_t CopyCut(const std::string& v, char* buf, uint32_t size, const uint8_t* lead) {
  size_t n = 0;
  while (n < v.size()) {
    size_t len = lead[static_cast<unsigned char>(v[n])] && n + 1 < v.size() ? 2 : 1;
    if (n + len > size - 1) break;
    n += len;
  }
  std::copy(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n), buf);
  buf[n] = '\0';
  return static_cast<uint32_t>(n);
}

// The system's integer conversion of profile values: leading white space, an
// optional sign, then "0x" (hexadecimal), "0o" (octal), "0b" (binary) or decimal
// digits up to the first other character, accumulated in 32 bits with wrap.
int32_t ProfileInteger(const char* s) {
  while (*s != '\0' && static_cast<unsigned char>(*s) <= ' ') ++s;
  bool neg = false;
  if (*s == '+' || *s == '-') neg = *s++ == '-';
  uint32_t base = 10;
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'o' || s[1] == 'b')) {
    base = s[1] == 'x' ? 16 : s[1] == 'o' ? 8 : 2;
    s += 2;
  }
  uint32_t v = 0;
  for (;; ++s) {
    uint32_t d;
    if (*s >= '0' && *s <= '9') {
      d = static_cast<uint32_t>(*s - '0');
    } else if (*s >= 'a' && *s <= 'f') {
      d = static_cast<uint32_t>(*s - 'a' + 10);
    } else if (*s >= 'A' && *s <= 'F') {
      d = static_cast<uint32_t>(*s - 'A' + 10);
    } else {
      break;
    }
    if (d >= base) break;
    v = v * base + d;
  }
  return static_cast<int32_t>(neg ? 0u - v : v);
}

}  // namespace

namespace detail {
void ResetIniCache() {
  std::lock_guard<std::mutex> lk(g_mu);
  g_cache.clear();
}
bool IniLookupNative(const std::string& nativePath, const char* section, const char* key,
                     std::string* value) {
  // Used while the code page is being determined: the file is read single-byte.
  return Lookup(nativePath, section, key, LeadByteTable(1252), value);
}
}  // namespace detail

int32_t GetPrivateProfileInt(const char* section, const char* key, int32_t def, const char* file) {
  char buf[kIntBufferChars];
  if (GetPrivateProfileStringA(section, key, "", buf, kIntBufferChars, file) == 0) return def;
  return ProfileInteger(buf);
}

uint32_t GetPrivateProfileStringA(const char* section, const char* key, const char* def, char* buf,
                                  uint32_t size, const char* file) {
  if (buf == nullptr || size == 0) return 0;
  const uint8_t* lead = LeadByteTable(GetACP());
  std::string v;
  if (file == nullptr || !Lookup(ResolveNative(file), section, key, lead, &v)) v = def ? def : "";
  return CopyCut(v, buf, size, lead);
}

uint32_t GetPrivateProfileStringW(const wchar_t* section, const wchar_t* key, const wchar_t* def,
                                  wchar_t* buf, uint32_t size, const wchar_t* file) {
  if (buf == nullptr || size == 0) return 0;
  const uint8_t* lead = LeadByteTable(GetACP());
  std::string v;
  std::string sec = Narrow(section), k = Narrow(key), f = Narrow(file);
  bool found =
      file != nullptr && Lookup(ResolveNative(f.c_str()), sec.c_str(), k.c_str(), lead, &v);
  std::wstring w;
  if (found) {
    for (unsigned char c : v) w += static_cast<wchar_t>(c);
  } else if (def) {
    w = def;
  }
  uint32_t n = static_cast<uint32_t>(std::min<size_t>(w.size(), size - 1));
  std::copy(w.begin(), w.begin() + n, buf);
  buf[n] = L'\0';
  return n;
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file) {
  if (section == nullptr || key == nullptr || file == nullptr) return false;
  std::string native = ResolveNative(file);
  if (native.empty()) return false;
  std::string text;
  ReadWholeFile(FromNativePath(native), &text);
  // Rewrite line by line: replace the key inside its section, or add it.
  std::string out, line, cur;
  bool done = false, inSection = false;
  auto flushMissing = [&]() {
    if (inSection && !done) {
      out += std::string(key) + "=" + (value ? value : "") + "\n";
      done = true;
    }
  };
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? text.size() : nl + 1;
    std::string t = line;
    while (!t.empty() && (t.back() == '\r' || t.back() == ' ')) t.pop_back();
    size_t b = t.find_first_not_of(" \t");
    t = b == std::string::npos ? "" : t.substr(b);
    if (!t.empty() && t.front() == '[') {
      flushMissing();
      size_t e = t.find(']');
      cur = AsciiLower(t.substr(1, e == std::string::npos ? std::string::npos : e - 1));
      inSection = cur == AsciiLower(section);
    } else if (inSection && !done) {
      size_t eq = t.find('=');
      if (eq != std::string::npos) {
        std::string name = t.substr(0, eq);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
        if (AsciiLower(name) == AsciiLower(key)) {
          out += std::string(key) + "=" + (value ? value : "") + "\n";
          done = true;
          continue;
        }
      }
    }
    out += line + "\n";
  }
  flushMissing();
  if (!done) out += std::string("[") + section + "]\n" + key + "=" + (value ? value : "") + "\n";
  CreateDirectories(FromNativePath(native.substr(0, native.rfind('/'))));
  return WriteWholeFileAtomic(FromNativePath(native), out, CREATE_OWNER_ONLY);  // settings
}

}  // namespace plat
