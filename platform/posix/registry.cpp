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

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/ascii.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/posix/prefix_internal.h"
#include "platform/sync.h"
#include "platform/thread_annotations.h"

namespace plat {
namespace {

// One stored value. The name keeps the spelling of the last write, while lookups go through the
// lowercased map key. The data is raw bytes, so a REG_SZ value set through SetString carries its
// terminating zero here and in the file.
struct Value {
  std::string name;
  uint32_t type = REG_NONE;
  std::string data;
};

// A key does not nest its subkeys. Parent and child are separate entries of the store, related
// only by their path text, which is why Create must add every level and RegDeleteTree must match
// by prefix.
struct Key {
  std::string path;                     // as first written
  std::map<std::string, Value> values;  // by lower(name); "" = default
};

using Store = std::map<std::string, Key>;  // by lower(path)

// Leaves no raw newline, quote or ']' in names and data, which Parse relies on when it splits
// lines and looks for the closing quote. The loop variable is unsigned so that bytes from 0x80 up
// index the hex table correctly: 0x95 becomes \x95, a quote becomes \x22.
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

// Reverses Escape. A backslash that does not start a complete \xNN sequence is kept as it stands,
// so a string ending in "\x4" comes back unchanged.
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
  // Only a backslash separates: a '/' is part of a key's name.
  for (char c : p) {
    if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

// The store as read, with the lines that could not be read (skipped) and why
// the file could not be read at all, each a line for a person.
struct Parsed {
  Store store;
  std::vector<std::string> problems;
};

// A file line in a message: escaped like the file's bytes, cut to a readable length.
std::string ShownLine(const std::string& line) {
  std::string shown = Escape(line.size() > 120 ? line.substr(0, 120) : line);
  if (line.size() > 120) shown += "...";
  return shown;
}

// Reads the type field: decimal digits only, fitting 32 bits.
bool ParseType(const std::string& field, uint32_t* type) {
  if (field.empty() || field.size() > 10) return false;
  uint64_t v = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > 0xFFFFFFFFull) return false;
  *type = static_cast<uint32_t>(v);
  return true;
}

// A line that cannot be read is skipped and reported; every other line is kept.
Parsed Parse(const std::string& text, const std::string& file) {
  Parsed out;
  Store& store = out.store;
  Key* cur = nullptr;
  size_t pos = 0;
  size_t lineNo = 0;
  auto bad = [&](const char* why, const std::string& line) {
    out.problems.push_back(file + " line " + std::to_string(lineNo) + ": " + why + ": " +
                           ShownLine(line));
  };
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? text.size() : nl + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();  // edited on Windows
    if (line.empty()) continue;
    if (lineNo == 1 && line.rfind("KIVREG ", 0) == 0) continue;
    if (line.front() == '[') {
      if (line.back() != ']') {
        bad("a key line without its closing ']'", line);
        cur = nullptr;  // its values would land in the key before
        continue;
      }
      std::string path = Unescape(line.substr(1, line.size() - 2));
      Key& k = store[AsciiLower(path)];
      k.path = path;
      cur = &k;
      continue;
    }
    std::string name;
    size_t rest;
    if (line.rfind("@=", 0) == 0) {
      rest = 2;
    } else if (line.front() == '"') {
      size_t q = line.find('"', 1);
      if (q == std::string::npos || q + 1 >= line.size() || line[q + 1] != '=') {
        bad("a value name without its closing '\"='", line);
        continue;
      }
      name = Unescape(line.substr(1, q - 1));
      rest = q + 2;
    } else {
      bad("neither a key nor a value", line);
      continue;
    }
    if (cur == nullptr) {
      bad("a value outside any key", line);
      continue;
    }
    size_t colon = line.find(':', rest);
    Value v;
    if (colon == std::string::npos || !ParseType(line.substr(rest, colon - rest), &v.type)) {
      bad("the type is not a number", line);
      continue;
    }
    v.name = name;
    v.data = Unescape(line.substr(colon + 1));
    cur->values[AsciiLower(name)] = std::move(v);
  }
  return out;
}

// Reads and parses the store file. A missing file is an empty store; a file
// that exists but cannot be read is an empty store with the reason.
Parsed ReadStore(const std::string& file) {
  std::string text;
  struct stat st;
  if (stat(file.c_str(), &st) != 0) {
    if (errno == ENOENT) return Parsed{};
    Parsed p;
    p.problems.push_back(file + ": cannot be read: " + std::strerror(errno));
    return p;
  }
  if (!S_ISREG(st.st_mode) || !detail::ReadNativeFile(file, &text)) {
    Parsed p;
    p.problems.push_back(
        file + ": cannot be read: " + (S_ISREG(st.st_mode) ? std::strerror(errno) : "not a file"));
    return p;
  }
  return Parse(text, file);
}

// Writes the stored spellings, not the lowercased map keys, so case survives a rewrite. The empty
// name must be written as "@=", the form Parse turns back into the default value.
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

plat::Mutex g_mu;
struct Cached {
  std::string file;
  int64_t mtimeNs = -1;
  int64_t size = -1;
  uint64_t inode = 0;
  std::shared_ptr<const Parsed> parsed;
};
Cached g_cached GUARDED_BY(g_mu);

std::shared_ptr<const Parsed> ReadParsed() {
  std::string file = detail::RegistryFilePath();
  if (file.empty()) return std::make_shared<Parsed>();  // the prefix may not be used
  struct stat st;
  if (stat(file.c_str(), &st) != 0 && errno == ENOENT) return std::make_shared<Parsed>();
  int64_t mt = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  {
    std::lock_guard<plat::Mutex> lk(g_mu);
    if (g_cached.parsed && g_cached.file == file && g_cached.mtimeNs == mt &&
        g_cached.size == st.st_size && g_cached.inode == st.st_ino) {
      return g_cached.parsed;
    }
  }
  auto p = std::make_shared<const Parsed>(ReadStore(file));
  std::lock_guard<plat::Mutex> lk(g_mu);
  g_cached =
      Cached{file, mt, static_cast<int64_t>(st.st_size), static_cast<uint64_t>(st.st_ino), p};
  return p;
}

// The store as readers see it: the lines that could be read.
std::shared_ptr<const Store> Read() {
  auto p = ReadParsed();
  return std::shared_ptr<const Store>(p, &p->store);
}

// Runs `change` on a fresh copy of the store under the cross-process lock and
// writes the result when it returns ERROR_SUCCESS. A store that could not be
// read whole is never written back (the lines skipped would be lost):
// ERROR_BADDB, with the reasons in RegistryProblems(). Out of memory gives
// ERROR_NOT_ENOUGH_MEMORY with the lock given back and the file as it was.
template <typename F>
LONG Modify(F change) {
  std::lock_guard<plat::Mutex> inproc(g_mu);  // also orders against Read's cache update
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
    Parsed parsed = ReadStore(detail::RegistryFilePath());
    if (!parsed.problems.empty()) return ERROR_BADDB;
    LONG r = change(parsed.store);
    if (r == ERROR_SUCCESS) {
      if (!WriteWholeFileAtomic(FromNativePath(detail::RegistryFilePath()), Serialize(parsed.store),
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

// Closes first, so a failed Open leaves the object closed. Only the path is remembered: if the key
// is deleted later, queries and writes through this object give ERROR_FILE_NOT_FOUND.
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
  // For "CLSID\{A}\InprocServer32" the loop stops at 5, 9 and the end, adding "CLSID", "CLSID\{A}"
  // and the full path. Normalize guarantees that no part is empty. Keys already present keep their
  // values and spelling.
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
  const std::string& bytes = v->second.data;
  // A string stored without its terminating zero reads back with one, which
  // the size counts, as the system's registry answers.
  const bool addZero = (v->second.type == REG_SZ || v->second.type == REG_EXPAND_SZ) &&
                       !bytes.empty() && bytes.back() != '\0';
  uint32_t need = static_cast<uint32_t>(bytes.size() + (addZero ? 1 : 0));
  if (data != nullptr) {
    if (*size < need) {
      *size = need;
      return ERROR_MORE_DATA;
    }
    std::copy(bytes.begin(), bytes.end(), static_cast<char*>(data));
    if (addZero) static_cast<char*>(data)[bytes.size()] = '\0';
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
    // A write never recreates a key that was deleted after it was opened.
    if (k == s.end()) return ERROR_FILE_NOT_FOUND;
    Value v;
    v.name = name ? name : "";
    v.type = type;
    // Moving is fine because Modify calls the change function at most once.
    v.data = std::move(bytes);
    k->second.values[AsciiLower(v.name)] = std::move(v);
    return ERROR_SUCCESS;
  });
}

LONG RegKey::SetString(const char* name, const std::string& value) {
  return SetValue(name, REG_SZ, value.c_str(), static_cast<uint32_t>(value.size() + 1));
}

LONG RegKey::SetStringUtf8(const char* name, const std::string& utf8) {
  return SetString(name, utf8);  // paths here are bytes, written as they are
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
    // Scans the whole map because the subtree need not be contiguous: "a-b" sorts between "a" and
    // "a\x". The backslash in the prefix keeps "clsid\{ab}" out of a deletion of "clsid\{a}".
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

std::vector<std::string> RegistryProblems() { return ReadParsed()->problems; }

bool RegKeyExists(const char* subkey) {
  std::string p = Normalize(subkey);
  if (p.empty()) return false;
  auto s = Read();
  return s->count(AsciiLower(p)) != 0;
}

}  // namespace plat
