// Reading the list files named on kivlist's command line, with the reason a
// person needs when one cannot be read.
#pragma once

#include <string>

#include "fetch/list_buffer.h"

namespace kivlist {

// ReadListBuffer (offline/offline_lists.h), with one more reason: the library's
// reader gives no text when the decoded list would pass its output cap, which
// looks the same as a damaged gzip file, so a failed gzip read is decoded once
// more here, counting bytes only, to tell the two apart.
bool ReadInput(const std::string& nativePath, ListBuffer* text, std::string* error);

// For a file whose gzip read gave nothing: "the decoded list exceeds the
// 256 MiB limit" when its gzip data decodes to more than the reader's cap,
// else "".
std::string OverCapReason(const std::string& nativePath);

}  // namespace kivlist
