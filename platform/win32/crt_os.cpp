// The runtime library's calls that reach the system: local time, the
// environment and the message box.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/crt.h"
#include "platform/win32/test_prefix.h"
#include "platform/win32_headers.h"

namespace plat {

LocalTime GetLocalTime() {
  SYSTEMTIME st;
  ::GetLocalTime(&st);
  LocalTime t;
  t.year = st.wYear;
  t.month = st.wMonth;
  t.day = st.wDay;
  t.hour = st.wHour;
  t.minute = st.wMinute;
  t.second = st.wSecond;
  t.milliseconds = st.wMilliseconds;
  t.dayOfWeek = st.wDayOfWeek;
  return t;
}

int64_t Time() { return static_cast<int64_t>(std::time(nullptr)); }

bool SetEnv(const char* name, const char* value) {
  if (name == nullptr || value == nullptr) return false;
  // Both the process environment block and the runtime's copy (getenv).
  return ::SetEnvironmentVariableA(name, value) != 0 && ::_putenv_s(name, value) == 0;
}

int MessageBox(const char* text, const char* caption, uint32_t type) {
  // Under a test prefix nobody is there to press the button: the box is
  // written to standard error instead of being shown.
  if (!detail::TestPrefix().empty()) {
    std::fprintf(stderr, "[%s] %s\n", caption ? caption : "", text ? text : "");
    std::fflush(stderr);
    return IDOK;
  }
  return ::MessageBoxA(nullptr, text ? text : "", caption ? caption : "", type);
}

}  // namespace plat
