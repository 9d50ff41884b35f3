// Deterministic list documents for the XML benchmarks: a fixed list and a
// time-varying list in the element formats the list parsers read, with GBK
// Chinese names, and the fields of one channel as the composer writes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "channels/channel_record.h"

namespace xml_bench {

std::string MakeFixedList(size_t channels);
std::string MakeTimeVaryList(size_t channels, size_t programmes);

// What the fixed-list reader takes from one "Channel" element.
// The fields of a fixed list's channel, as the fixed list parser reads them.
using FixedFields = ChannelRecord;

struct Programme {
  int32_t duration, time;
  std::string name;
};

// One channel of a composed list: element names and values in order, then
// its programmes.
struct ComposedChannel {
  std::vector<std::pair<const char*, std::string>> fields;
  std::vector<Programme> programmes;
};
std::vector<ComposedChannel> MakeComposedChannels(size_t channels, size_t programmes);

}  // namespace xml_bench
