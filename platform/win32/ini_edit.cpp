#include "platform/ini_edit.h"

#include <cstring>
#include <string>

#include "platform/win32_headers.h"

namespace plat {

bool ProfileSectionExists(const char* section, const char* file) {
  std::string names(32768, '\0');
  const DWORD len =
      ::GetPrivateProfileSectionNamesA(names.data(), static_cast<DWORD>(names.size()), file);
  for (const char* p = names.data(); p < names.data() + len && *p; p += std::strlen(p) + 1) {
    if (_stricmp(p, section) == 0) return true;
  }
  return false;
}

bool DeleteProfileKey(const char* section, const char* key, const char* file) {
  return ::WritePrivateProfileStringA(section, key, nullptr, file) != 0;
}

bool DeleteProfileSection(const char* section, const char* file) {
  return ::WritePrivateProfileStringA(section, nullptr, nullptr, file) != 0;
}

void FlushProfileCache() { ::WritePrivateProfileStringA(nullptr, nullptr, nullptr, nullptr); }

}  // namespace plat
