// Generated list files for the channel benchmarks: a fixed list with groups,
// a time-varying list with a schedule per channel and a frequently-varying
// list with area limits on a tenth of the channels.
#pragma once

#include <cstddef>
#include <string>

namespace channels_bench {

// Every fourth channel is in a group of up to four (group ID = channel / 4).
std::string MakeFixedList(size_t channels);
// `programmes` items per channel.
std::string MakeTimeVaryList(size_t channels, size_t programmes);
// Every tenth channel carries a "Bl" or "Wl" area list.
std::string MakeFrequentList(size_t channels, unsigned fixedStamp, unsigned varyStamp);

}  // namespace channels_bench
