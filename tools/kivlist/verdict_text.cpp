/*
 * Words a verdict as one sentence, using only the fields that belong to that verdict. Area texts
 * and the region go in as they are, neither escaped nor converted.
 */
#include "tools/kivlist/verdict_text.h"

namespace kivlist {

std::string VerdictReason(const ChannelVerdict& v, const std::string& region) {
  switch (v.verdict) {
    case Verdict::kPublished:
      return "";
    case Verdict::kNotCurrent:
      return "not named by the frequently-varying list";
    case Verdict::kNoName:
      return "no name (the fixed list does not describe it)";
    case Verdict::kUseTime:
      return "use time " + std::to_string(v.usedSeconds) + " s is below its safety level " +
             std::to_string(v.safeLevel) + " s";
    case Verdict::kRegion: {
      // Any list mark other than 'W' is worded as a blacklist.
      const std::string list = v.areaList == 'W' ? "whitelist" : "blacklist";
      // Without a region no rule can be named as matching or not, so the whole list is quoted.
      if (region.empty()) {
        return "the viewer's region is unknown, and the channel has a " + list + " (\"" +
               v.areaText + "\")";
      }
      if (v.areaList == 'W') {
        return "no whitelist rule of \"" + v.areaText + "\" matches the region \"" + region + "\"";
      }
      return "blacklist rule \"" + v.areaRule + "\" matches the region \"" + region + "\"";
    }
    case Verdict::kGroup:
      // The chosen channel's number is given only when it is known.
      if (v.pickedKnown) {
        return "group " + std::to_string(v.groupId) + " publishes channel " +
               std::to_string(v.pickedId) + " instead";
      }
      return "group " + std::to_string(v.groupId) + " publishes another member instead";
  }
  // Reached only by a value outside the cases above.
  return "";
}

}  // namespace kivlist
