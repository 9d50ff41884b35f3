// Deterministic list files for the end-to-end benchmark: the fixed, the
// time-varying (24 programmes per channel) and the frequently-varying list of
// N channels, with GBK names, groups of realistic sizes (or one group of N/5
// members), area lists on a tenth of the channels and a spread of safe levels,
// each gzip-compressed at level 6 under the live family's Chinese file names.
#pragma once

#include <cstddef>
#include <string>

namespace pipeline_bench {

inline constexpr char kFixedName[] = "channels_fixed.xml.gz";
inline constexpr char kTimeVaryName[] = "channels_timevary.xml.gz";
inline constexpr char kFrequentName[] = "channels_frequentvary.xml.gz";
inline constexpr size_t kProgrammes = 24;
// The viewer the lists are composed for: its use time and region.
inline constexpr long long kUsedSeconds = 100000;
inline constexpr char kCountry[] = "CN";
inline constexpr char kProvince[] = "Beijing";
inline constexpr char kCity[] = "Beijing";
inline constexpr char kNet[] = "Telecom";

enum class Groups { kRealistic, kOneLarge };

// Area lists: a tenth of the channels with short ones, or every channel with a
// blacklist whose decoded text is 2,040 bytes of one-letter parts
// ("a,b,c,...", one rule that never matches the viewer's region), the same
// text on every channel, so that the lists stay small compressed.
enum class Areas { kRealistic, kLongOneLetterParts };

struct ListTexts {
  std::string fixed, timeVary, frequent;
};

// The three texts, uncompressed. The same arguments give the same bytes.
ListTexts MakeListTexts(size_t channels, Groups groups, Areas areas = Areas::kRealistic);

// Gzip at level 6 (the gzip wrapper written by zlib).
std::string Gzip(const std::string& text);

// Writes the three compressed files into `dir` (which must exist) under the
// names above. False when a file cannot be written.
bool WriteListFiles(const std::string& dir, size_t channels, Groups groups,
                    Areas areas = Areas::kRealistic);

}  // namespace pipeline_bench
