/*
 * Converts UTF-8 paths and nullable wide strings to std::wstring, first moving a path that starts
 * with a slash to drive Z.
 */
#include "component/windows/win_test_support.h"

namespace kivwin {

std::wstring WinPath(const char* path) {
  std::string p = path;
  if (!p.empty() && p[0] == '/') {
    for (char& c : p) {
      if (c == '/') c = '\\';
    }
    p = "Z:" + p;
  }
  int n = MultiByteToWideChar(CP_UTF8, 0, p.c_str(), -1, nullptr, 0);
  std::wstring w(n > 0 ? n : 1, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, p.c_str(), -1, w.data(), n);
  // With -1 as input length, n includes the terminating zero, which is cut off here.
  w.resize(wcslen(w.c_str()));
  return w;
}

std::wstring Wide(const wchar_t* s) { return s == nullptr ? std::wstring() : std::wstring(s); }

}  // namespace kivwin
