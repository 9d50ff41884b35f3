// Profile reads through the system's profile functions. A file named without
// a folder is the system's business (the Windows directory), except under a
// test prefix, whose Windows directory is named explicitly.
#include "platform/ini.h"

#include <string>

#include "platform/file.h"
#include "platform/paths.h"
#include "platform/win32/test_prefix.h"
#include "platform/win32_headers.h"

namespace plat {
namespace {

// A colon counts as a folder too, so a drive-relative name such as "C:x.ini" is left as it is.
bool HasFolder(const std::string& f) { return f.find_first_of("\\/:") != std::string::npos; }

// With a test prefix P, "x.ini" becomes "P\windows\x.ini"; without one the bare name goes to the
// system unchanged.
std::string Resolve(const char* file) {
  std::string f = file ? file : "";
  if (!HasFolder(f) && !detail::TestPrefix().empty()) f = GetWindowsDirectory() + "\\" + f;
  return f;
}

// The wide twin of Resolve. Widening the folder byte by byte is right for ASCII only.
std::wstring ResolveW(const wchar_t* file) {
  std::wstring f = file ? file : L"";
  if (f.find_first_of(L"\\/:") == std::wstring::npos && !detail::TestPrefix().empty()) {
    std::string dir = GetWindowsDirectory() + "\\";
    std::wstring wdir(dir.begin(), dir.end());  // the test prefix is ASCII
    f = wdir + f;
  }
  return f;
}

}  // namespace

int32_t GetPrivateProfileInt(const char* section, const char* key, int32_t def, const char* file) {
  if (file == nullptr || section == nullptr || key == nullptr) return def;
  return static_cast<int32_t>(::GetPrivateProfileIntA(section, key, def, Resolve(file).c_str()));
}

// Returns the number of characters stored, without the terminator. A null section or key gives the
// default here, whereas the system would list the section or key names.
uint32_t GetPrivateProfileStringA(const char* section, const char* key, const char* def, char* buf,
                                  uint32_t size, const char* file) {
  if (buf == nullptr || size == 0) return 0;
  if (file == nullptr || section == nullptr || key == nullptr) {
    std::string d = def ? def : "";
    // One place is kept for the terminator: default "hello" with size 4 stores "hel" and returns
    // 3.
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(d.size(), size - 1));
    d.copy(buf, n);
    buf[n] = '\0';
    return n;
  }
  return ::GetPrivateProfileStringA(section, key, def ? def : "", buf, size, Resolve(file).c_str());
}

// Follows the same rules as the ANSI form; size and result count wchar_t units, not bytes.
uint32_t GetPrivateProfileStringW(const wchar_t* section, const wchar_t* key, const wchar_t* def,
                                  wchar_t* buf, uint32_t size, const wchar_t* file) {
  if (buf == nullptr || size == 0) return 0;
  if (file == nullptr || section == nullptr || key == nullptr) {
    std::wstring d = def ? def : L"";
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(d.size(), size - 1));
    d.copy(buf, n);
    buf[n] = L'\0';
    return n;
  }
  return ::GetPrivateProfileStringW(section, key, def ? def : L"", buf, size,
                                    ResolveW(file).c_str());
}

// A null key is refused because the system would delete the whole section. A null value is written
// as an empty string, so the key stays, where the system would remove it.
bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file) {
  if (section == nullptr || key == nullptr || file == nullptr) return false;
  std::string f = Resolve(file);
  // Tools and tests prepare files in folders that may not exist yet.
  size_t slash = f.find_last_of("\\/");
  // Skipped for a bare name, and for a file directly under "\", where there is no folder to
  // create. If a folder cannot be made, the write below fails and reports it.
  if (slash != std::string::npos && slash > 0) CreateDirectories(f.substr(0, slash));
  return ::WritePrivateProfileStringA(section, key, value ? value : "", f.c_str()) != 0;
}

}  // namespace plat
