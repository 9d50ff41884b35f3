#include <string>

#include "platform/win32_headers.h"
#include "standins/settings.h"

namespace sib {

// file:///<folder of this library>/samples
std::string DefaultSource() {
  HMODULE self = nullptr;
  char path[MAX_PATH] = {};
  if (!::GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCSTR>(&DefaultSource), &self) ||
      ::GetModuleFileNameA(self, path, MAX_PATH) == 0) {
    return "file:///C:/samples";
  }
  std::string dir = path;
  size_t cut = dir.find_last_of('\\');
  dir = cut == std::string::npos ? std::string() : dir.substr(0, cut);
  for (char& c : dir) {
    if (c == '\\') c = '/';
  }
  return "file:///" + dir + "/samples";
}

}  // namespace sib
