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
#include "platform/posix/text_codec.h"
#include "platform/sync.h"
#include "platform/thread_annotations.h"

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

plat::Mutex g_mu;
std::map<std::string, CacheEntry> g_cache GUARDED_BY(g_mu);  // by native path

// The parsed file, or null when it does not exist. Reparses when the file's
// identity, size or modification time, or the code page, changed.
std::shared_ptr<const detail::IniFile> Load(const std::string& native, const uint8_t* lead) {
  struct stat st;
  if (stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  int64_t mt = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  {
    std::lock_guard<plat::Mutex> lk(g_mu);
    auto it = g_cache.find(native);
    if (it != g_cache.end() && it->second.mtimeNs == mt && it->second.size == st.st_size &&
        it->second.inode == st.st_ino && it->second.lead == lead) {
      return it->second.parsed;
    }
  }
  std::string bytes;
  if (!detail::ReadNativeFile(native, &bytes)) return nullptr;
  bool utf8 = false;
  std::string text = detail::DecodeIniText(std::move(bytes), &utf8);
  // UTF-8 has no double-byte characters: its bytes past ASCII are never delimiters.
  detail::IniFile file = detail::ParseIni(text, utf8 ? LeadByteTable(1252) : lead);
  file.utf8 = utf8;
  auto parsed = std::make_shared<const detail::IniFile>(std::move(file));
  std::lock_guard<plat::Mutex> lk(g_mu);
  g_cache[native] = CacheEntry{mt, static_cast<int64_t>(st.st_size),
                               static_cast<uint64_t>(st.st_ino), lead, parsed};
  return parsed;
}

// The value as the file holds it (UTF-8 when file.utf8, else the ANSI code
// page), names given in the same encoding.
bool Find(const detail::IniFile& file, const std::string& section, const std::string& key,
          const uint8_t* lead, std::string* out) {
  if (file.utf8) lead = LeadByteTable(1252);
  auto s = file.sections.find(detail::FoldIniName(section, lead));
  if (s == file.sections.end()) return false;
  auto k = s->second.find(detail::FoldIniName(key, lead));
  if (k == s->second.end()) return false;
  *out = std::string(detail::UnquoteIniValue(k->second));
  return true;
}

// Narrow lookup: names and the value in the ANSI code page of `lead`.
bool Lookup(const std::string& native, const char* section, const char* key, const uint8_t* lead,
            std::string* out, uint32_t codePage) {
  if (section == nullptr || key == nullptr) return false;
  auto p = Load(native, lead);
  if (!p) return false;
  if (!p->utf8) return Find(*p, section, key, lead, out);
  auto toUtf8 = [&](const char* s) {
    return detail::FromWide(detail::ToWide(s, codePage), detail::kUtf8CodePage);
  };
  std::string v;
  if (!Find(*p, toUtf8(section), toUtf8(key), lead, &v)) return false;
  *out = detail::FromWide(detail::ToWide(v, detail::kUtf8CodePage), codePage);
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
  std::lock_guard<plat::Mutex> lk(g_mu);
  g_cache.clear();
}
bool IniLookupNative(const std::string& nativePath, const char* section, const char* key,
                     std::string* value) {
  // Used while the code page is being determined: the file is read single-byte.
  return Lookup(nativePath, section, key, LeadByteTable(1252), value, 1252);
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
  if (file == nullptr || !Lookup(ResolveNative(file), section, key, lead, &v, GetACP())) {
    v = def ? def : "";
  }
  return CopyCut(v, buf, size, lead);
}

uint32_t GetPrivateProfileStringW(const wchar_t* section, const wchar_t* key, const wchar_t* def,
                                  wchar_t* buf, uint32_t size, const wchar_t* file) {
  if (buf == nullptr || size == 0) return 0;
  // Names and the value convert from the file's encoding: the ANSI code page,
  // or Unicode for a file with a byte-order mark.
  const uint32_t acp = GetACP();
  const uint8_t* lead = LeadByteTable(acp);
  std::wstring w;
  bool found = false;
  if (file != nullptr && section != nullptr && key != nullptr) {
    std::string path = detail::FromWide(file, acp);
    if (auto p = Load(ResolveNative(path.c_str()), lead)) {
      const uint32_t cp = p->utf8 ? detail::kUtf8CodePage : acp;
      std::string v;
      found = Find(*p, detail::FromWide(section, cp), detail::FromWide(key, cp), lead, &v);
      if (found) w = detail::ToWide(v, cp);
    }
  }
  if (!found && def) w = def;
  uint32_t n = static_cast<uint32_t>(std::min<size_t>(w.size(), size - 1));
  std::copy(w.begin(), w.begin() + n, buf);
  buf[n] = L'\0';
  return n;
}

namespace {
enum class Encoding { kAnsi, kUtf8, kUtf16Le, kUtf16Be };

Encoding EncodingOf(const std::string& bytes) {
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) return Encoding::kUtf8;
  if (bytes.rfind("\xFF\xFE", 0) == 0) return Encoding::kUtf16Le;
  if (bytes.rfind("\xFE\xFF", 0) == 0) return Encoding::kUtf16Be;
  return Encoding::kAnsi;
}

// UTF-8 text back into the file's encoding, with its mark.
std::string Encode(const std::string& text, Encoding e) {
  if (e == Encoding::kAnsi) return text;
  if (e == Encoding::kUtf8) return "\xEF\xBB\xBF" + text;
  const bool be = e == Encoding::kUtf16Be;
  std::string out = be ? "\xFE\xFF" : "\xFF\xFE";
  auto unit = [&](uint32_t u) {
    char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += be ? hi : lo;
    out += be ? lo : hi;
  };
  for (wchar_t c : detail::ToWide(text, detail::kUtf8CodePage)) {
    uint32_t u = static_cast<uint32_t>(c);
    if (u >= 0x10000) {
      unit(0xD800 + ((u - 0x10000) >> 10));
      unit(0xDC00 + ((u - 0x10000) & 0x3FF));
    } else {
      unit(u);
    }
  }
  return out;
}
}  // namespace

// The file keeps its encoding (a marked file gets the names and value converted
// from the ANSI code page) and its line ends.
bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file) {
  if (section == nullptr || key == nullptr || file == nullptr) return false;
  std::string native = ResolveNative(file);
  if (native.empty()) return false;
  std::string bytes;
  ReadWholeFile(FromNativePath(native), &bytes);
  const Encoding encoding = EncodingOf(bytes);
  bool utf8 = false;
  const std::string text = detail::DecodeIniText(std::move(bytes), &utf8);
  const uint32_t acp = GetACP();
  auto conv = [&](const char* s) {
    std::string v = s ? s : "";
    return utf8 ? detail::FromWide(detail::ToWide(v, acp), detail::kUtf8CodePage) : v;
  };
  const std::string sec = conv(section), k = conv(key), val = conv(value);
  // Rewrite line by line: replace the key inside its section, or add it.
  std::string out, cur, eol = "\n";
  bool done = false, inSection = false;
  auto flushMissing = [&]() {
    if (inSection && !done) {
      out += k + "=" + val + eol;
      done = true;
    }
  };
  size_t pos = 0;
  while (pos < text.size()) {
    size_t e = text.find_first_of("\r\n", pos);
    std::string line = text.substr(pos, e == std::string::npos ? std::string::npos : e - pos);
    std::string end;
    if (e != std::string::npos) {
      end = text.compare(e, 2, "\r\n") == 0 ? "\r\n" : text.substr(e, 1);
      eol = end;
    }
    pos = e == std::string::npos ? text.size() : e + end.size();
    std::string t = line;
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == 0x1A)) t.pop_back();
    size_t b = t.find_first_not_of(" \t");
    t = b == std::string::npos ? "" : t.substr(b);
    if (!t.empty() && t.front() == '[') {
      flushMissing();
      size_t close = t.find(']');
      cur = AsciiLower(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      inSection = cur == AsciiLower(sec);
    } else if (inSection && !done) {
      size_t eq = t.find('=');
      if (eq != std::string::npos) {
        std::string name = t.substr(0, eq);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
        if (AsciiLower(name) == AsciiLower(k)) {
          out += k + "=" + val + (end.empty() ? eol : end);
          done = true;
          continue;
        }
      }
    }
    out += line + (end.empty() ? eol : end);
  }
  flushMissing();
  if (!done) out += "[" + sec + "]" + eol + k + "=" + val + eol;
  CreateDirectories(FromNativePath(native.substr(0, native.rfind('/'))));
  return WriteWholeFileAtomic(FromNativePath(native), Encode(out, encoding),
                              CREATE_OWNER_ONLY);  // settings
}

}  // namespace plat
