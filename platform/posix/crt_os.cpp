// The runtime library's calls that reach the system: local time, the
// environment and the message box stand-in.
#include <stdlib.h>
#include <time.h>

#include <cstdio>

#include "platform/crt.h"

namespace plat {

LocalTime GetLocalTime() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tmv;
  localtime_r(&ts.tv_sec, &tmv);
  LocalTime t;
  t.year = tmv.tm_year + 1900;
  t.month = tmv.tm_mon + 1;
  t.day = tmv.tm_mday;
  t.hour = tmv.tm_hour;
  t.minute = tmv.tm_min;
  t.second = tmv.tm_sec;
  t.milliseconds = static_cast<int>(ts.tv_nsec / 1000000);
  t.dayOfWeek = tmv.tm_wday;
  return t;
}

int64_t Time() { return static_cast<int64_t>(::time(nullptr)); }

bool SetEnv(const char* name, const char* value) {
  return name && value && setenv(name, value, 1) == 0;
}

int MessageBox(const char* text, const char* caption, uint32_t /*type*/) {
  std::fprintf(stderr, "[%s] %s\n", caption ? caption : "", text ? text : "");
  std::fflush(stderr);
  return 1;  // IDOK
}

}  // namespace plat
