// The library's message boxes, shown as a person can read them. On Linux the
// platform layer's stand-in for a modal message box writes "[caption] text"
// in the system's code page to standard error, and the download-module
// fetcher shows one at Start and at every fetch while the module is missing.
// While active, standard error is read back: a box's line is converted for
// the terminal, and the same box shown again in a row is counted rather than
// repeated. Every other line passes unchanged. On Windows a message box is the
// system's own window: nothing to read back.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace kivhost {

class MessageBoxFolder {
 public:
  explicit MessageBoxFolder(uint32_t codePage) : codePage_(codePage) {}
  // Returns what to write for one line of standard error (may be empty).
  std::string Take(const std::string& line);
  // What is still owed at the end (the count of a folded run).
  std::string Finish();

 private:
  uint32_t codePage_;
  std::string last_;
  int repeats_ = 0;
};

class MessageBoxes {
 public:
  explicit MessageBoxes(bool active);
  ~MessageBoxes();
  MessageBoxes(const MessageBoxes&) = delete;
  MessageBoxes& operator=(const MessageBoxes&) = delete;
  // The original standard error while active, else null.
  FILE* stream();

 private:
  struct Capture;
  MessageBoxFolder folder_;
  std::unique_ptr<Capture> capture_;
};

}  // namespace kivhost
