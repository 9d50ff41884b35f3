// Counts in a composed channel list, for the line kivhost prints per OnGet.
#pragma once

#include <cstddef>
#include <string>

namespace kivhost {

struct ListSummary {
  size_t channels = 0;    // "Channel" elements published
  size_t groups = 0;      // distinct genre IDs among them
  size_t programmes = 0;  // "pro" elements
  size_t bytes = 0;
};

// The composed list is the library's own output: one element per line, markup
// characters in values escaped, so counting tags is exact.
ListSummary Summarize(const std::string& xml);

// "20 channels published, 5 genre groups, 61 programme items, 16734 bytes"
std::string Describe(const ListSummary& s);

}  // namespace kivhost
