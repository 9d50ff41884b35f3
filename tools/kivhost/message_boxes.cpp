/*
 * Makes message boxes on captured standard error readable and folds repeats. MessageBoxes passes
 * captured lines to its MessageBoxFolder, which holds the last box until another line, or the end,
 * settles the count.
 */
#include "tools/kivhost/message_boxes.h"

#include "platform/display.h"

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

// The same box three times gives its text, then two empty results; the next different line is
// preceded by "2 more times". Comparison uses the raw bytes, before conversion.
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
  // For "[Err] Lost" close is 4, so the caption is the 3 characters from 1 and the text starts at
  // 6.
  const size_t close = line.find("] ");
  return out + "message box " + plat::ToUtf8ForDisplay(line.substr(1, close - 1), codePage_) +
         ": " + plat::ToUtf8ForDisplay(line.substr(close + 2), codePage_) + "\n";
}

std::string MessageBoxFolder::Finish() {
  std::string out = repeats_ > 0 ? Folded(repeats_) : "";
  repeats_ = 0;
  last_.clear();
  return out;
}

// The library's own texts are code page 936 bytes whatever the system's code page.
MessageBoxes::MessageBoxes(bool active) : folder_(936) {
  if (!active) return;
  capture_ = std::make_unique<plat::StderrCapture>(
      [this](const std::string& line) { return folder_.Take(line); });
  // A capture that did not start is dropped, so stream() returns null and callers keep using
  // stderr.
  if (!capture_->active()) capture_.reset();
}

MessageBoxes::~MessageBoxes() {
  if (!capture_) return;
  capture_.reset();  // joins the reader: every line has been taken
  const std::string rest = folder_.Finish();
  if (!rest.empty()) std::fputs(rest.c_str(), stderr);
}

}  // namespace kivhost
