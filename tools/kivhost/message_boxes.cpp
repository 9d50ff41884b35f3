/*
 * Turns lines of standard error into what kivhost prints, folding runs of the same box. Take holds
 * repeats back and puts their count before the next different line. Finish pays out a count still
 * held, so it comes after the last Take.
 */
#include "tools/kivhost/message_boxes.h"

#include "tools/kivhost/terminal.h"

namespace kivhost {
namespace {

bool IsBox(const std::string& line) {
  return line.size() > 2 && line[0] == '[' && line.find("] ") != std::string::npos;
}

std::string Folded(int repeats) {
  return "kivhost: (the same message box " + std::to_string(repeats) + " more time" +
         (repeats == 1 ? "" : "s") + ")\n";
}

}  // namespace

std::string MessageBoxFolder::Take(const std::string& line) {
  if (IsBox(line) && line == last_) {
    ++repeats_;
    return "";
  }
  std::string out = repeats_ > 0 ? Folded(repeats_) : "";
  repeats_ = 0;
  last_.clear();
  if (!IsBox(line)) return out + line + "\n";
  last_ = line;
  // Split at the first "] ": "[a] b] c" gives the caption "a" and the text "b] c".
  const size_t close = line.find("] ");
  return out + "message box " + ForTerminal(line.substr(1, close - 1), codePage_) + ": " +
         ForTerminal(line.substr(close + 2), codePage_) + "\n";
}

std::string MessageBoxFolder::Finish() {
  std::string out = repeats_ > 0 ? Folded(repeats_) : "";
  repeats_ = 0;
  last_.clear();
  return out;
}

}  // namespace kivhost
