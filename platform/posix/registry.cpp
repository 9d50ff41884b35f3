// The registry store: one text file in the prefix, read fresh (cached while the
// file is unchanged) and replaced atomically on every write. Writers in several
// processes are serialised by a lock file.
//
// File format, one line each:
//   KIVREG 1
//   [key path]
//   @=<type>:<bytes>          default value
//   "<name>"=<type>:<bytes>   named value
// Bytes and names are escaped: printable ASCII as is, '\\', '"', ']' and every
// other byte as \xNN.
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <new>

#include "platform/ascii.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/posix/prefix_internal.h"

namespace plat {
namespace {

struct Value {
  std::string name;
  uint32_t type = REG_NONE;
  std::string data;
};

struct Key {
  std::string path;                     // as first written
  std::map<std::string, Value> values;  // by lower(name); "" = default
};

using Store = std::map<std::string, Key>;  // by lower(path)

std::string Escape(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"' && c != ']') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && Hex(s[i + 2]) >= 0 &&
        Hex(s[i + 3]) >= 0) {
      out += static_cast<char>(Hex(s[i + 2]) * 16 + Hex(s[i + 3]));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string Normalize(const char* subkey) {
  std::string p = subkey ? subkey : "";
  std::string out;
  for (char c : p) {
    if (c == '/') c = '\\';
    if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

Store Parse(const std::string& text) {
  Store store;
  Key* cur = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? text.size() : nl + 1;
    if (line.empty()) continue;
    if (line.front() == '[' && line.back() == ']') {
      std::string path = Unescape(line.substr(1, line.size() - 2));
      Key& k = store[AsciiLower(path)];
      k.path = path;
      cur = &k;
      continue;
    }
    if (cur == nullptr) continue;
    std::string name;
    size_t rest;
    if (line.rfind("@=", 0) == 0) {
      rest = 2;
    } else if (line.front() == '"') {
      size_t q = line.find('"', 1);
      if (q == std::string::npos || q + 1 >= line.size() || line[q + 1] != '=') continue;
      name = Unescape(line.substr(1, q - 1));
      rest = q + 2;
    } else {
      continue;
    }
    size_t colon = line.find(':', rest);
    if (colon == std::string::npos) continue;
    Value v;
    v.name = name;
    v.type = static_cast<uint32_t>(std::stoul(line.substr(rest, colon - rest)));
    v.data = Unescape(line.substr(colon + 1));
    cur->values[AsciiLower(name)] = std::move(v);
  }
  return store;
}

std::string Serialize(const Store& store) {
  std::string out = "KIVREG 1\n";
  for (const auto& [lk, key] : store) {
    out.append("[").append(Escape(key.path)).append("]\n");
    for (const auto& [ln, v] : key.values) {
      if (v.name.empty()) {
        out.append("@=");
      } else {
        out.append("\"").append(Escape(v.name)).append("\"=");
      }
      out.append(std::to_string(v.type)).append(":").append(Escape(v.data)).append("\n");
    }
  }
  return out;
}

std::mutex g_mu;
struct Cached {
  std::string file;
  int64_t mtimeNs = -1;
  int64_t size = -1;
  uint64_t inode = 0;
  std::shared_ptr<const Store> store;
} g_cached;

std::shared_ptr<const Store> Read() {
  std::string file = detail::RegistryFilePath();
  struct stat st;
  if (file.empty() || stat(file.c_str(), &st) != 0) return std::make_shared<Store>();
  int64_t mt = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  {
    std::lock_guard<std::mutex> lk(g_mu);
    if (g_cached.store && g_cached.file == file && g_cached.mtimeNs == mt &&
        g_cached.size == st.st_size && g_cached.inode == st.st_ino) {
      return g_cached.store;
    }
  }
  std::string text;
  detail::ReadNativeFile(file, &text);
  std::shared_ptr<const Store> s;
  try {
    s = std::make_shared<Store>(Parse(text));
  } catch (const std::bad_alloc&) {
    throw;  // not cached as an empty registry
  } catch (...) {
    s = std::make_shared<Store>();
  }
  std::lock_guard<std::mutex> lk(g_mu);
  g_cached =
      Cached{file, mt, static_cast<int64_t>(st.st_size), static_cast<uint64_t>(st.st_ino), s};
  return s;
}

// Runs `change` on a fresh copy of the store under the cross-process lock and
// writes the result when it returns ERROR_SUCCESS. Out of memory gives
// ERROR_NOT_ENOUGH_MEMORY with the lock given back and the file as it was.
template <typename F>
LONG Modify(F change) {
  std::lock_guard<std::mutex> inproc(g_mu);  // also orders against Read's cache update
  try {
    if (detail::UsablePrefixDir().empty()) return ERROR_ACCESS_DENIED;  // PrefixProblem says why
    struct FileLock {
      int fd;
      ~FileLock() {
        if (fd < 0) return;
        flock(fd, LOCK_UN);
        ::close(fd);
      }
    } lock{::open(detail::RegistryLockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                  0600)};
    if (lock.fd < 0) return ERROR_ACCESS_DENIED;
    flock(lock.fd, LOCK_EX);
    std::string text;
    detail::ReadNativeFile(detail::RegistryFilePath(), &text);
    Store store;
    try {
      store = Parse(text);
    } catch (const std::bad_alloc&) {
      throw;  // not an unreadable file: writing the empty store would lose every key
    } catch (...) {
    }
    LONG r = change(store);
    if (r == ERROR_SUCCESS) {
      if (!WriteWholeFileAtomic(FromNativePath(detail::RegistryFilePath()), Serialize(store),
                                CREATE_OWNER_ONLY)) {
        r = ERROR_ACCESS_DENIED;
      }
      g_cached = Cached{};
    }
    return r;
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

}  // namespace

LONG RegKey::Open(const char* subkey) {
  Close();
  std::string p = Normalize(subkey);
  if (p.empty()) return ERROR_INVALID_PARAMETER;
  auto s = Read();
  if (s->find(AsciiLower(p)) == s->end()) return ERROR_FILE_NOT_FOUND;
  path_ = p;
  open_ = true;
  return ERROR_SUCCESS;
}

LONG RegKey::Create(const char* subkey) {
  Close();
  std::string p = Normalize(subkey);
  if (p.empty()) return ERROR_INVALID_PARAMETER;
  LONG r = Modify([&](Store& s) {
    // Every level exists as a key of its own.
    for (size_t i = 0; i <= p.size(); ++i) {
      if (i == p.size() || p[i] == '\\') {
        std::string part = p.substr(0, i);
        Key& k = s[AsciiLower(part)];
        if (k.path.empty()) k.path = part;
      }
    }
    return ERROR_SUCCESS;
  });
  if (r != ERROR_SUCCESS) return r;
  path_ = p;
  open_ = true;
  return ERROR_SUCCESS;
}

void RegKey::Close() {
  open_ = false;
  path_.clear();
}

LONG RegKey::QueryValue(const char* name, uint32_t* type, void* data, uint32_t* size) const {
  if (!open_) return ERROR_INVALID_HANDLE;
  if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
  auto s = Read();
  auto k = s->find(AsciiLower(path_));
  if (k == s->end()) return ERROR_FILE_NOT_FOUND;
  auto v = k->second.values.find(AsciiLower(name ? name : ""));
  if (v == k->second.values.end()) return ERROR_FILE_NOT_FOUND;
  if (type) *type = v->second.type;
  uint32_t need = static_cast<uint32_t>(v->second.data.size());
  if (data != nullptr) {
    if (*size < need) {
      *size = need;
      return ERROR_MORE_DATA;
    }
    std::copy(v->second.data.begin(), v->second.data.end(), static_cast<char*>(data));
  }
  if (size) *size = need;
  return ERROR_SUCCESS;
}

LONG RegKey::SetValue(const char* name, uint32_t type, const void* data, uint32_t size) {
  if (!open_) return ERROR_INVALID_HANDLE;
  if (data == nullptr && size > 0) return ERROR_INVALID_PARAMETER;
  std::string bytes(static_cast<const char*>(data), size);
  return Modify([&](Store& s) {
    auto k = s.find(AsciiLower(path_));
    if (k == s.end()) return ERROR_FILE_NOT_FOUND;
    Value v;
    v.name = name ? name : "";
    v.type = type;
    v.data = std::move(bytes);
    k->second.values[AsciiLower(v.name)] = std::move(v);
    return ERROR_SUCCESS;
  });
}

LONG RegKey::SetString(const char* name, const std::string& value) {
  return SetValue(name, REG_SZ, value.c_str(), static_cast<uint32_t>(value.size() + 1));
}

LONG RegKey::DeleteValue(const char* name) {
  if (!open_) return ERROR_INVALID_HANDLE;
  return Modify([&](Store& s) {
    auto k = s.find(AsciiLower(path_));
    if (k == s.end()) return ERROR_FILE_NOT_FOUND;
    return k->second.values.erase(AsciiLower(name ? name : "")) ? ERROR_SUCCESS
                                                                : ERROR_FILE_NOT_FOUND;
  });
}

LONG RegDeleteTree(const char* subkey) {
  std::string p = AsciiLower(Normalize(subkey));
  if (p.empty()) return ERROR_INVALID_PARAMETER;
  return Modify([&](Store& s) {
    auto it = s.find(p);
    if (it == s.end()) return ERROR_FILE_NOT_FOUND;
    std::string prefix = p + "\\";
    for (auto i = s.begin(); i != s.end();) {
      if (i->first == p || i->first.rfind(prefix, 0) == 0) {
        i = s.erase(i);
      } else {
        ++i;
      }
    }
    return ERROR_SUCCESS;
  });
}

bool RegKeyExists(const char* subkey) {
  std::string p = Normalize(subkey);
  if (p.empty()) return false;
  auto s = Read();
  return s->count(AsciiLower(p)) != 0;
}

}  // namespace plat
