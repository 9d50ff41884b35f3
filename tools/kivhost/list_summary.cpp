/*
 * Reduces a composed list to four numbers by plain substring search, with no XML parser, and words
 * them as one console line. Summarize scans the text once per tag and Describe formats the
 * finished counts.
 */
#include "tools/kivhost/list_summary.h"

#include <set>

namespace kivhost {
namespace {

size_t Count(const std::string& text, const char* tag) {
  size_t n = 0;
  const std::string t(tag);
  for (size_t p = 0; (p = text.find(t, p)) != std::string::npos; p += t.size()) ++n;
  return n;
}

}  // namespace

ListSummary Summarize(const std::string& xml) {
  ListSummary s;
  s.bytes = xml.size();
  s.channels = Count(xml, "<Channel>");
  // An element with attributes matches the first form, an empty one without attributes the second;
  // the trailing space keeps longer tag names that begin with pro out of the count.
  s.programmes = Count(xml, "<pro ") + Count(xml, "<pro/>");
  std::set<std::string> genres;
  const std::string open = "<GeneraID>", close = "</GeneraID>";
  for (size_t p = 0; (p = xml.find(open, p)) != std::string::npos;) {
    p += open.size();
    size_t e = xml.find(close, p);
    if (e == std::string::npos) break;
    // The set drops repeats: IDs 3, 5, 3 give two groups.
    genres.insert(xml.substr(p, e - p));
    p = e;
  }
  s.groups = genres.size();
  return s;
}

std::string Describe(const ListSummary& s) {
  return std::to_string(s.channels) + " channels published, " + std::to_string(s.groups) +
         " genre groups, " + std::to_string(s.programmes) + " programme items, " +
         std::to_string(s.bytes) + " bytes";
}

}  // namespace kivhost
