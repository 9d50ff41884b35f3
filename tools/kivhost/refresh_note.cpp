/*
 * Works out how long it is until a list is due again and words it as one line. NextRefreshNote
 * reads the cached list, ReadCycles finds the cycle attributes in the root tag by plain text
 * search, and EffectiveCycle picks the one that applies. Nothing is kept between calls, so each
 * note reflects the file as it is then.
 */
#include "tools/kivhost/refresh_note.h"

#include <cmath>
#include <cstdlib>

#include "fetch/cache_folder.h"
#include "fetch/read_list_file.h"

namespace kivhost {
namespace {

// The value of `name="..."` inside the element text, read as atol reads it.
bool Attribute(const std::string& element, const char* name, uint32_t* value) {
  // The leading space keeps a name from matching the tail of a longer one; ReadCycles turns tabs
  // and line ends into spaces for this.
  const std::string key = std::string(" ") + name + "=";
  size_t p = element.find(key);
  if (p == std::string::npos) return false;
  p += key.size();
  // On false *value is untouched, so the defaults in Cycles stand, such as 900 for idle.
  if (p >= element.size() || (element[p] != '"' && element[p] != '\'')) return false;
  *value = static_cast<uint32_t>(std::strtoul(element.c_str() + p + 1, nullptr, 10));
  return true;
}

}  // namespace

Cycles ReadCycles(const std::string& text) {
  Cycles c;
  // The root element: the first start tag that is no declaration or comment.
  for (size_t p = text.find('<'); p != std::string::npos; p = text.find('<', p + 1)) {
    if (p + 1 < text.size() && (text[p + 1] == '?' || text[p + 1] == '!')) continue;
    size_t end = text.find('>', p);
    // A root tag that is never closed leaves found false.
    if (end == std::string::npos) return c;
    std::string element = text.substr(p, end - p);
    for (char& ch : element) {
      if (ch == '\t' || ch == '\r' || ch == '\n') ch = ' ';
    }
    c.found = true;
    Attribute(element, "expCyc", &c.expected);
    Attribute(element, "minCyc", &c.minimum);
    Attribute(element, "idleCyc", &c.idle);
    return c;
  }
  return c;
}

uint32_t EffectiveCycle(const Cycles& c, bool labelCurrent) {
  uint32_t cycle = labelCurrent ? c.expected : c.idle;
  if (cycle < c.minimum) cycle = c.minimum;
  // The floor comes last, so expected 5 with minimum 0 still gives 10.
  if (cycle <= 10) cycle = 10;
  return cycle;
}

std::string NextRefreshNote(const std::string& file, bool labelCurrent, double secondsSinceTry) {
  std::string status;
  ListBuffer text = ReadListFile(GetCacheFolder() + "\\" + file, &status);
  Cycles c;
  if (text.data() != nullptr && text.size() > 0) {
    // The root tag is looked for in the first 4096 bytes only, which avoids copying a long list.
    c = ReadCycles(std::string(text.data(), text.size() < 4096 ? text.size() : 4096));
  }
  if (!c.found) {
    return "next refresh: when the cycle of " + file +
           " has elapsed (no cached copy to read it from; the library looks every 2 s)";
  }
  const uint32_t cycle = EffectiveCycle(c, labelCurrent);
  // Cycle 60 with 2.4 s gone leaves 57.6, shown as 58; with 75 s gone it shows 0.
  double left = static_cast<double>(cycle) - (secondsSinceTry > 0 ? secondsSinceTry : 0);
  if (left < 0) left = 0;
  return "next refresh: " + file + " again in about " +
         std::to_string(static_cast<long>(std::lround(left))) + " s (cycle " +
         std::to_string(cycle) + " s: " +
         (labelCurrent ? "expCyc " + std::to_string(c.expected)
                       : "idleCyc " + std::to_string(c.idle) + ", label not current") +
         ", minCyc " + std::to_string(c.minimum) + ")";
}

}  // namespace kivhost
