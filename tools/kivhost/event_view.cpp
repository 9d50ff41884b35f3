/*
 * Writes download events to a stream as text lines, with an optional progress bar that stays on
 * the last line. DnMessage keeps a state per file name in files_, which Fail later reads to choose
 * the list it names. Ordinary lines go through Print, which wipes a visible bar first and draws it
 * again below. The class has no locking, so its calls belong on one thread.
 */
#include "tools/kivhost/event_view.h"

#include <cmath>

#include "siblings/vorl.h"

namespace kivhost {
namespace {

constexpr int kBarWidth = 30;

// The file a message is about: the stand-in's texts begin with "<name>: ".
std::string FileOf(const std::string& info) {
  // Messages without the separator all share the state kept under the empty name.
  size_t colon = info.find(": ");
  return colon == std::string::npos ? std::string() : info.substr(0, colon);
}

}  // namespace

bool IsCompleteCode(int code) { return code == kVorlDone || code == kVorlUnchanged; }

EventView::EventView(FILE* out, bool terminal, std::vector<std::string> lists)
    : out_(out), terminal_(terminal), lists_(std::move(lists)) {}

void EventView::DnMessage(int code, const std::string& info) {
  FileState& f = files_[FileOf(info)];
  f.started = true;
  if (IsCompleteCode(code)) f.complete = true;
  // Only the code is compared, not the text. Codes 2, 2, 2, 3 for one file print the first 2, fold
  // two, and the line for 3 ends with "(2 repeated messages 2 folded)".
  if (code == f.lastCode) {
    ++f.folded;  // a heartbeat like the one shown last for this file
    return;
  }
  std::string line = "message " + std::to_string(code) + ": " + info;
  if (f.folded > 0) {
    line += " (" + std::to_string(f.folded) + " repeated message" + (f.folded > 1 ? "s" : "") +
            " " + std::to_string(f.lastCode) + " folded)";
  }
  f.lastCode = code;
  f.folded = 0;
  Print(line);
}

void EventView::Progress(double fraction) {
  if (!(fraction >= 0)) fraction = 0;  // NaN too
  if (fraction > 1) fraction = 1;
  // The small addend makes up for binary rounding: 0.29 * 100 comes out just below 29 and would
  // otherwise show as 28.
  int percent = static_cast<int>(std::floor(fraction * 100 + 1e-9));
  if (percent == percent_) return;
  percent_ = percent;
  if (terminal_) {
    DrawBar();
  } else {
    std::fprintf(out_, "progress %d%%\n", percent);
    std::fflush(out_);
  }
}

void EventView::Fail() {
  ++fails_;
  std::string named;
  for (const std::string& name : lists_) {
    auto it = files_.find(name);
    if (it != files_.end() && it->second.started && !it->second.complete) {
      named = name;
      break;
    }
  }
  // Reached when no list is known to be under way; a list without any message has no entry in
  // files_ and counts as not received.
  if (named.empty()) {
    for (const std::string& name : lists_) {
      auto it = files_.find(name);
      if (it != files_.end() && it->second.complete) continue;
      named += (named.empty() ? "" : " or ") + name;
    }
  }
  if (named.empty()) named = "a list";
  Print("warning: the download of " + named +
        " is overdue (no good copy yet); the library keeps trying");
}

void EventView::Line(const std::string& text) { Print(text); }

void EventView::Print(const std::string& text) {
  if (barShown_) std::fputs("\r\033[K", out_);
  std::fprintf(out_, "%s\n", text.c_str());
  if (barShown_) DrawBar();
  std::fflush(out_);
}

void EventView::DrawBar() {
  // Integer division rounds down: 50% fills 15 of 30 cells, 99% fills 29, and only 100% fills the
  // bar.
  int filled = percent_ * kBarWidth / 100;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kBarWidth - filled), '-');
  std::fprintf(out_, "\r\033[K[%s] %3d%%", bar.c_str(), percent_);
  std::fflush(out_);
  barShown_ = true;
}

// The newline leaves the last bar on screen and moves below it. Clearing barShown_ makes a second
// call, such as the destructor's, write nothing.
void EventView::EndBar() {
  if (!barShown_) return;
  std::fputs("\n", out_);
  std::fflush(out_);
  barShown_ = false;
}

}  // namespace kivhost
