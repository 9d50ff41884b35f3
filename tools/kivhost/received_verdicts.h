// Why the channels of a received list are or are not in it: the lists the
// library composed from, read again from its cache folder and parsed in this
// process in the viewer's own context (the prefix's region, use time and code
// page, as the library reads them), counted per rule by the same pass the
// composer makes (compose/verdicts.h), so that the counts are those of
// `kivlist explain --counts --own-viewer` on the same files.
#pragma once

#include <string>
#include <vector>

#include "compose/verdicts.h"

namespace kivhost {

// `files`: the three list files in the order ListChoice gives them
// (frequently-varying, time-varying, fixed); `vod`: their family. Each is the
// file service's cached copy, or its last copy that parsed ("<name>.parsed")
// when the cached one is not well-formed, as the library falls back. False
// with the reason in *error when a list cannot be read or parsed.
bool CountReceivedVerdicts(const std::vector<std::string>& files, bool vod, VerdictCounts* counts,
                           std::string* error);

// "why: 20 channels: 12 published, ..." for the line after a list's summary.
std::string VerdictLine(const VerdictCounts& counts);

}  // namespace kivhost
