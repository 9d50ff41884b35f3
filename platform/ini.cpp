// Profile reads. The file syntax is parsed by libinih; the lookup rules (first
// occurrence wins, case-insensitive names, quotes around a value dropped,
// integer conversion) are the platform's.
#include "platform/ini.h"

#include <ini.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <mutex>

#include "platform/ascii.h"
#include "platform/crt.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/prefix_internal.h"

namespace plat {
namespace {

struct Parsed {
  // lower(section) -> lower(key) -> value (first occurrence)
  std::map<std::string, std::map<std::string, std::string>> sections;
};

// One parse result with the file stamp it was made from; Load reuses it only while all three stamp
// fields match.
struct CacheEntry {
  int64_t mtimeNs = -1;
  int64_t size = -1;
  uint64_t inode = 0;
  std::shared_ptr<const Parsed> parsed;
};

// Guards g_cache. The Parsed objects are not changed once stored, so readers use them without the
// lock.
std::mutex g_mu;
std::map<std::string, CacheEntry> g_cache;  // by native path

// Called by the parser for each entry; a nonzero return lets it go on.
int OnEntry(void* user, const char* section, const char* name, const char* value) {
  auto* p = static_cast<Parsed*>(user);
  if (name == nullptr) return 1;  // section start
  std::string v = value ? value : "";
  // The length test keeps a lone quote character from counting as both the opening and the closing
  // one.
  if (v.size() >= 2 &&
      ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\''))) {
    v = v.substr(1, v.size() - 2);
  }
  // emplace leaves an existing key alone, which is what makes the first occurrence win: after
  // first=1, a later first=2 in that section is dropped.
  p->sections[AsciiLower(section ? section : "")].emplace(AsciiLower(name), std::move(v));
  return 1;
}

// The parsed file, or null when it does not exist. Reparses when the file's
// identity, size or modification time changed.
std::shared_ptr<const Parsed> Load(const std::string& native) {
  // The stamp is taken before the contents are read. If the file changes in between, the entry
  // carries the older stamp and the next call sees a mismatch and parses again.
  struct stat st;
  if (stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  // Seconds and nanoseconds in one number: 5 s and 20 ns become 5000000020.
  int64_t mt = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  {
    // Held for the lookup only, so reading and parsing do not block other files. Two threads may
    // parse the same file at once; the later store replaces the earlier.
    std::lock_guard<std::mutex> lk(g_mu);
    auto it = g_cache.find(native);
    if (it != g_cache.end() && it->second.mtimeNs == mt && it->second.size == st.st_size &&
        it->second.inode == st.st_ino) {
      // A shared reference, so the caller's copy outlives a replaced or cleared entry.
      return it->second.parsed;
    }
  }
  std::string text;
  if (!detail::ReadNativeFile(native, &text)) return nullptr;
  auto parsed = std::make_shared<Parsed>();
  ini_parse_string(text.c_str(), OnEntry, parsed.get());
  std::lock_guard<std::mutex> lk(g_mu);
  g_cache[native] =
      CacheEntry{mt, static_cast<int64_t>(st.st_size), static_cast<uint64_t>(st.st_ino), parsed};
  return parsed;
}

// Names are lowered here just as OnEntry lowers them when storing. *out is written only on
// success, so callers supply their own default.
bool Lookup(const std::string& native, const char* section, const char* key, std::string* out) {
  if (section == nullptr || key == nullptr) return false;
  auto p = Load(native);
  if (!p) return false;
  auto s = p->sections.find(AsciiLower(section));
  if (s == p->sections.end()) return false;
  auto k = s->second.find(AsciiLower(key));
  if (k == s->second.end()) return false;
  *out = k->second;
  return true;
}

// A bare name such as "a.ini" is placed in the Windows directory; a name with either kind of slash
// is converted as given.
std::string ResolveNative(const char* file) {
  std::string f = file ? file : "";
  if (f.find('\\') == std::string::npos && f.find('/') == std::string::npos) {
    f = GetWindowsDirectory() + "\\" + f;
  }
  return ToNativePath(f);
}

// Keeps the low eight bits of each character, so U+0141 becomes 0x41. Null gives an empty string.
std::string Narrow(const wchar_t* w) {
  std::string s;
  if (w) {
    for (; *w; ++w) s += static_cast<char>(static_cast<unsigned char>(*w));
  }
  return s;
}

}  // namespace

namespace detail {
void ResetIniCache() {
  std::lock_guard<std::mutex> lk(g_mu);
  g_cache.clear();
}
// Takes a path that is already native, so ResolveNative is not applied.
bool IniLookupNative(const std::string& nativePath, const char* section, const char* key,
                     std::string* value) {
  return Lookup(nativePath, section, key, value);
}
}  // namespace detail

int32_t GetPrivateProfileInt(const char* section, const char* key, int32_t def, const char* file) {
  // Checked before ResolveNative, which would turn null into a path inside the Windows directory.
  if (file == nullptr) return def;
  std::string v;
  if (!Lookup(ResolveNative(file), section, key, &v)) return def;
  return Atol(v.c_str());
}

uint32_t GetPrivateProfileStringA(const char* section, const char* key, const char* def, char* buf,
                                  uint32_t size, const char* file) {
  // With size 0 the size - 1 below would wrap to 4294967295, and there would be no room for the
  // terminating zero.
  if (buf == nullptr || size == 0) return 0;
  std::string v;
  if (file == nullptr || !Lookup(ResolveNative(file), section, key, &v)) v = def ? def : "";
  uint32_t n = static_cast<uint32_t>(std::min<size_t>(v.size(), size - 1));
  std::copy(v.begin(), v.begin() + n, buf);
  buf[n] = '\0';
  return n;
}

uint32_t GetPrivateProfileStringW(const wchar_t* section, const wchar_t* key, const wchar_t* def,
                                  wchar_t* buf, uint32_t size, const wchar_t* file) {
  if (buf == nullptr || size == 0) return 0;
  std::string v;
  std::string sec = Narrow(section), k = Narrow(key), f = Narrow(file);
  // Tests the original pointer, because Narrow has already made a null file an empty string.
  bool found = file != nullptr && Lookup(ResolveNative(f.c_str()), sec.c_str(), k.c_str(), &v);
  std::wstring w;
  if (found) {
    // The unsigned loop variable keeps bytes from 0x80 up from being sign-extended: 0xB0 becomes
    // U+00B0.
    for (unsigned char c : v) w += static_cast<wchar_t>(c);
  } else if (def) {
    w = def;
  }
  // One place is kept for the zero: "3600" with size 3 is stored as "36" and 2 is returned.
  uint32_t n = static_cast<uint32_t>(std::min<size_t>(w.size(), size - 1));
  std::copy(w.begin(), w.begin() + n, buf);
  buf[n] = L'\0';
  return n;
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file) {
  if (section == nullptr || key == nullptr || file == nullptr) return false;
  std::string native = ResolveNative(file);
  std::string text;
  // When text stays empty the loop below does not run, and the new content is just the section and
  // its key.
  ReadWholeFile(FromNativePath(native), &text);
  // Rewrite line by line: replace the key inside its section, or add it.
  std::string out, line, cur;
  bool done = false, inSection = false;
  // Adds the key at the end of its section if no line there held it. Runs at every section header
  // and once after the last line; done prevents a second copy.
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
      // Must come before inSection is updated, since it refers to the section that ends here.
      // Adding y=2 to [a] puts it directly above a following [b].
      flushMissing();
      size_t e = t.find(']');
      // For "[Debug]" the bracket is at 6, so five characters are taken from position 1. Without a
      // bracket the rest of the line is the name.
      cur = AsciiLower(t.substr(1, e == std::string::npos ? std::string::npos : e - 1));
      inSection = cur == AsciiLower(section);
    } else if (inSection && !done) {
      size_t eq = t.find('=');
      if (eq != std::string::npos) {
        std::string name = t.substr(0, eq);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
        if (AsciiLower(name) == AsciiLower(key)) {
          // The whole line is replaced, taking the caller's spelling of the key; continue keeps
          // the old line from being copied as well.
          out += std::string(key) + "=" + (value ? value : "") + "\n";
          done = true;
          continue;
        }
      }
    }
    // Copies the untrimmed line, so indentation and a carriage return survive. A last line without
    // a line feed gains one.
    out += line + "\n";
  }
  flushMissing();
  // Still not done means the section was never met, so it is appended with the key.
  if (!done) out += std::string("[") + section + "]\n" + key + "=" + (value ? value : "") + "\n";
  // The folder has to exist before the file can be written into it.
  CreateDirectories(FromNativePath(native.substr(0, native.rfind('/'))));
  return WriteWholeFileAtomic(FromNativePath(native), out);
}

}  // namespace plat
