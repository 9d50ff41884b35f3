/*
 * Makes a native path absolute against the current directory, converts it to the library's form
 * and lets ReadListFile do the reading; when no text comes back, ReadInput turns the failure into
 * one short reason.
 */
#include "tools/kivlist/read_input.h"

#include <filesystem>

#include "platform/file.h"
#include "platform/paths.h"

namespace kivlist {

ListBuffer ReadNativeListFile(const std::string& nativePath, std::string* status,
                              ReadFailure* why) {
  std::error_code ec;
  std::string full = std::filesystem::absolute(nativePath, ec).string();
  if (ec) full = nativePath;
  return ReadListFile(plat::FromNativePath(full), status, why);
}

bool ReadInput(const std::string& nativePath, ListBuffer* text, std::string* error) {
  std::string status;
  ReadFailure why = ReadFailure::kNone;
  ListBuffer raw = ReadNativeListFile(nativePath, &status, &why);
  if (raw) {
    *text = std::move(raw);
    return true;
  }
  // The path is examined only after a failed read, and before `why`, so that a missing file or a
  // directory is named as such.
  if (!plat::PathExists(nativePath)) {
    *error = "no such file";
  } else if (plat::IsDirectory(nativePath)) {
    *error = "is a directory";
  } else if (why == ReadFailure::kTooLarge) {
    *error = ReadFailureText(why);
  } else if (why == ReadFailure::kNoBytes) {
    *error = "not a readable gzip file (decompression gave no bytes)";
  } else {
    *error = "cannot be opened, is empty or does not fit in memory";
  }
  return false;
}

}  // namespace kivlist
