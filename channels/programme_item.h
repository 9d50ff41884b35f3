// One programme of a channel's schedule, as the time-varying list gives it.
#pragma once

#include <cstdint>
#include <string>

struct ProgrammeItem {
  int32_t duration = 0;  // passed through unchanged
  int32_t time = 0;      // passed through unchanged
  std::string name;      // never empty in a stored item
};
