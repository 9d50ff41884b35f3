// Reading the list files named on kivlist's command line, with the reason a
// person needs when one cannot be read.
#pragma once

#include <string>

#include "fetch/list_buffer.h"
#include "fetch/read_list_file.h"

namespace kivlist {

// ReadListBuffer (offline/offline_lists.h), with the reader's own reason when
// it gives no text: a decoded list past the reader's 256 MiB cap looks the same
// as a damaged gzip file in its status text, and ReadListFile's ReadFailure
// tells the two apart.
bool ReadInput(const std::string& nativePath, ListBuffer* text, std::string* error);

// ReadListFile (fetch/read_list_file.h) for a native path, relative ones from
// the current directory (a bare name would be looked up beside the
// executable): the text, the read part of the status in *status, why there is
// none in *why.
ListBuffer ReadNativeListFile(const std::string& nativePath, std::string* status, ReadFailure* why);

}  // namespace kivlist
