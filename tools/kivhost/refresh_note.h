// When the next refresh is due: the frequently-varying list sets the cycles
// (root attributes "expCyc", "minCyc", "idleCyc", seconds), and the library
// fetches it again once the effective cycle has elapsed since its last try.
// kivhost reads them from the cached copy the library keeps.
#pragma once

#include <cstdint>
#include <string>

namespace kivhost {

struct Cycles {
  uint32_t expected = 0;  // expCyc
  uint32_t minimum = 0;   // minCyc
  uint32_t idle = 900;    // idleCyc; 900 unless the list says otherwise
  bool found = false;     // a root element was read
};

// The cycles from the list text's root element (numbers read as atol does).
Cycles ReadCycles(const std::string& text);

// The library's rule: the expected cycle while the label is current, else the
// idle cycle; raised to the minimum cycle; raised to 10 s when 10 or less.
uint32_t EffectiveCycle(const Cycles& c, bool labelCurrent);

// "next refresh: channels_frequentvary.xml.gz again in about 58 s (...)", from
// the cached copy of `file`; `secondsSinceTry` is the time since its last
// download began (or since the list, when unknown).
std::string NextRefreshNote(const std::string& file, bool labelCurrent, double secondsSinceTry);

}  // namespace kivhost
