// The file service's writes into the cache folder (native paths): a stored
// copy is replaced only as a whole, through a temporary file beside it.
#pragma once

#include <cstdint>
#include <string>

namespace sib {

// True when `native` names a regular file; its size in *size when not null.
bool IsRegularFile(const std::string& native, uint64_t* size);

// Writes `data` to a new temporary file beside `native` (native + ".part-..."),
// flushes it and renames it over `native`; on failure nothing is left behind
// and `native` is as it was.
bool StoreFile(const std::string& native, const std::string& data);

// Removes the file if it exists.
void RemoveFile(const std::string& native);

}  // namespace sib
