// Keys and values of HKEY_CLASSES_ROOT through the system's registry calls
// (under a test prefix: of the test's private key, see test_prefix.h).
#include "platform/registry.h"

#include <atomic>
#include <mutex>
#include <string>

#include "platform/sync.h"
#include "platform/win32/test_prefix.h"
#include "platform/win32_headers.h"

namespace plat {
namespace {

Mutex g_rootMu;
HKEY g_testRoot GUARDED_BY(g_rootMu) = nullptr;
std::string g_testRootPath;  // under HKEY_CURRENT_USER

constexpr const char* kTestRootParent = "Software\\KivChannelListGet\\TestRoots";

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

HKEY K(void* h) { return static_cast<HKEY>(h); }

}  // namespace

namespace detail {

HKEY ClassesRoot() {
  std::lock_guard<Mutex> lk(g_rootMu);
  return g_testRoot != nullptr ? g_testRoot : HKEY_CLASSES_ROOT;
}

void ResetClassesRoot(const std::string& newPrefix) {
  static std::atomic<unsigned> counter{0};
  std::lock_guard<Mutex> lk(g_rootMu);
  if (g_testRoot != nullptr) {
    ::RegCloseKey(g_testRoot);
    g_testRoot = nullptr;
    ::RegDeleteTreeA(HKEY_CURRENT_USER, g_testRootPath.c_str());
    ::RegDeleteKeyA(HKEY_CURRENT_USER, g_testRootPath.c_str());
    g_testRootPath.clear();
  }
  if (newPrefix.empty()) return;
  std::string path = std::string(kTestRootParent) + "\\" + std::to_string(::GetCurrentProcessId()) +
                     "_" + std::to_string(counter.fetch_add(1));
  HKEY h = nullptr;
  if (::RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &h, nullptr) == ERROR_SUCCESS) {
    // Whatever a crashed earlier run left under this name goes first.
    ::RegDeleteTreeA(h, nullptr);
    g_testRoot = h;
    g_testRootPath = path;
  }
}

}  // namespace detail

LONG RegKey::Open(const char* subkey) {
  Close();
  std::string p = Normalize(subkey);
  if (p.empty()) return ERROR_INVALID_PARAMETER;
  HKEY h = nullptr;
  LONG r = ::RegOpenKeyExA(detail::ClassesRoot(), p.c_str(), 0, KEY_READ | KEY_WRITE, &h);
  // Without write access the key is still opened for reading; a later SetValue then returns the
  // system's error.
  if (r == ERROR_ACCESS_DENIED) {
    r = ::RegOpenKeyExA(detail::ClassesRoot(), p.c_str(), 0, KEY_READ, &h);
  }
  // Both "not found" codes become one, so callers test a single value for a missing key.
  if (r != ERROR_SUCCESS) return r == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : r;
  hkey_ = h;
  path_ = p;
  open_ = true;
  return ERROR_SUCCESS;
}

LONG RegKey::Create(const char* subkey) {
  Close();
  std::string p = Normalize(subkey);
  if (p.empty()) return ERROR_INVALID_PARAMETER;
  HKEY h = nullptr;
  LONG r = ::RegCreateKeyExA(detail::ClassesRoot(), p.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_READ | KEY_WRITE, nullptr, &h, nullptr);
  if (r != ERROR_SUCCESS) return r;
  hkey_ = h;
  path_ = p;
  open_ = true;
  return ERROR_SUCCESS;
}

// Nulling the handle makes a second Close harmless, which Open and Create rely on.
void RegKey::Close() {
  if (hkey_ != nullptr) ::RegCloseKey(K(hkey_));
  hkey_ = nullptr;
  open_ = false;
  path_.clear();
}

LONG RegKey::QueryValue(const char* name, uint32_t* type, void* data, uint32_t* size) const {
  if (!open_) return ERROR_INVALID_HANDLE;
  if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
  DWORD t = 0;
  DWORD n = size ? *size : 0;
  LONG r = ::RegQueryValueExA(K(hkey_), name, nullptr, &t, static_cast<BYTE*>(data),
                              size ? &n : nullptr);
  // size goes in as the buffer's capacity and comes out as the value's byte count. It is also
  // written on ERROR_MORE_DATA, so a caller can enlarge the buffer and ask again; null data just
  // asks for the count.
  if (r == ERROR_SUCCESS || r == ERROR_MORE_DATA) {
    if (type) *type = t;
    if (size) *size = n;
  }
  return r;
}

LONG RegKey::SetValue(const char* name, uint32_t type, const void* data, uint32_t size) {
  if (!open_) return ERROR_INVALID_HANDLE;
  if (data == nullptr && size > 0) return ERROR_INVALID_PARAMETER;
  return ::RegSetValueExA(K(hkey_), name, 0, type, static_cast<const BYTE*>(data), size);
}

LONG RegKey::SetString(const char* name, const std::string& value) {
  // The terminating null is stored too: "abc" takes 4 bytes.
  return SetValue(name, REG_SZ, value.c_str(), static_cast<uint32_t>(value.size() + 1));
}

LONG RegKey::SetStringUtf8(const char* name, const std::string& utf8) {
  if (!open_) return ERROR_INVALID_HANDLE;
  auto wide = [](const char* s, UINT cp, std::wstring* out) {
    out->clear();
    if (s == nullptr) return true;
    int n = ::MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, s, -1, nullptr, 0);
    if (n <= 0) return false;
    out->resize(static_cast<size_t>(n));
    ::MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, s, -1, out->data(), n);
    return true;
  };
  std::wstring wideName, value;
  if (!wide(name, CP_ACP, &wideName) || !wide(utf8.c_str(), CP_UTF8, &value)) {
    return ERROR_INVALID_PARAMETER;  // not text that can be written as it is
  }
  // value holds its terminating zero, which is stored.
  return ::RegSetValueExW(K(hkey_), name != nullptr ? wideName.c_str() : nullptr, 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(value.data()),
                          static_cast<DWORD>(value.size() * sizeof(wchar_t)));
}

LONG RegKey::DeleteValue(const char* name) {
  if (!open_) return ERROR_INVALID_HANDLE;
  return ::RegDeleteValueA(K(hkey_), name);
}

// The system's registry is read whole or not at all.
std::vector<std::string> RegistryProblems() { return {}; }

LONG RegDeleteTree(const char* subkey) {
  std::string p = Normalize(subkey);
  if (p.empty()) return ERROR_INVALID_PARAMETER;
  HKEY root = detail::ClassesRoot();
  LONG r = ::RegDeleteTreeA(root, p.c_str());
  if (r != ERROR_SUCCESS) return r == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : r;
  // RegDeleteTree empties the key; the key itself goes with RegDeleteKey.
  r = ::RegDeleteKeyA(root, p.c_str());
  // If the tree call already removed the key itself, nothing is found here, and that counts as
  // success.
  return r == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : r;
}

bool RegKeyExists(const char* subkey) {
  std::string p = Normalize(subkey);
  if (p.empty()) return false;
  HKEY h = nullptr;
  // A key that exists but cannot be opened for reading also yields false.
  if (::RegOpenKeyExA(detail::ClassesRoot(), p.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
    return false;
  ::RegCloseKey(h);
  return true;
}

}  // namespace plat
