/*
 * Turns download messages, progress and overdue notices into text on out_. DnMessage keeps one
 * FileState per file name, and what it records there steers the folding, the names Fail and
 * CachedCopyNote give, and the start of a new progress round. Print lifts a drawn bar off the
 * screen for a line and puts it back. There is no locking, so all calls belong on one thread.
 */
#include "tools/kivhost/event_view.h"

#include <cmath>

#include "standins/vorl.h"

namespace kivhost {
namespace {

constexpr int kBarWidth = 30;

// The file a message is about: the stand-in's texts begin with "<name>: ".
std::string FileOf(const std::string& info) {
  // "channels_fixed.xml.gz: failed: status 404" gives "channels_fixed.xml.gz", as the first
  // separator counts. Texts without one give "" and share a single FileState.
  size_t colon = info.find(": ");
  return colon == std::string::npos ? std::string() : info.substr(0, colon);
}

bool IsNotFound(const std::string& info) {
  const std::string tail = "failed: status 404";
  // The size test comes first because the subtraction would wrap for a text shorter than the tail.
  return info.size() >= tail.size() &&
         info.compare(info.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

bool IsCompleteCode(int code) { return code == kVorlDone || code == kVorlUnchanged; }

const char* StateWord(int code) {
  switch (code) {
    case kVorlStart:
      return "fetching";
    case kVorlReceiving:
      return "receiving";
    case kVorlDone:
      return "stored";
    case kVorlUnchanged:
      return "unchanged";
    case kVorlFailed:
      return "failed";
    case kVorlStopped:
      return "stopped";
    default:
      return "";
  }
}

EventView::EventView(FILE* out, bool terminal, std::vector<std::string> lists,
                     std::string notFoundHint)
    : out_(out),
      terminal_(terminal),
      lists_(std::move(lists)),
      notFoundHint_(std::move(notFoundHint)) {}

void EventView::DnMessage(int code, const std::string& info) {
  const std::string file = FileOf(info);
  FileState& f = files_[file];
  // Changes only the outcome and leaves lastCode, running and the 404 count as the download's own
  // messages set them. The + 2 skips the ": " after the name.
  if (code == kDnStateListNotParsed) {
    f.outcome = code;
    Print("warning: the list " + file +
          " could not be read: " + (file.empty() ? info : info.substr(file.size() + 2)) +
          "; the library goes on with the last copy of it that parsed");
    return;
  }
  if (code == kVorlStart) {
    // This file's own flag counts too, since it is already in files_: a second start without an
    // end between opens no round. Nor does a start before any progress was shown.
    bool othersRunning = false;
    for (const auto& [name, other] : files_) othersRunning = othersRunning || other.running;
    if (!othersRunning && percent_ >= 0) {
      ++round_;  // nothing was downloading: a new round of downloads begins
      percent_ = -1;
    }
    f.lastStart = now_;
    f.running = true;
  }
  f.started = true;
  // Never reset: a later failure does not undo that a good copy arrived, which is what Fail asks
  // about.
  if (IsCompleteCode(code)) f.complete = true;
  if (code == kVorlDone || code == kVorlUnchanged || code == kVorlFailed || code == kVorlStopped) {
    f.outcome = code;
    f.running = false;
  }
  if (code == kVorlFailed) {
    // Each attempt begins with a start, so start and receiving keep the count; another failure or
    // a stored copy sets it back to 0.
    f.notFound = IsNotFound(info) ? f.notFound + 1 : 0;
  } else if (code != kVorlStart && code != kVorlReceiving) {
    f.notFound = 0;
  }
  if (code == f.lastCode) {
    ++f.folded;  // a heartbeat like the one shown last for this file
  } else {
    Show(f, code, info);
  }
  if (f.notFound >= kNotFoundRepeats && !hintShown_ && !notFoundHint_.empty()) {
    hintShown_ = true;
    Print("hint: the server answered 404 (not found) " + std::to_string(f.notFound) +
          " times in a row for " + file + ". " + notFoundHint_);
  }
}

void EventView::Show(FileState& f, int code, const std::string& info) {
  const char* word = StateWord(code);
  std::string line = "message " + std::to_string(code) +
                     (*word ? std::string(" (") + word + ")" : "") + ": " + info;
  // The folded repeats belong to the previous code, so they are worded before lastCode is
  // replaced.
  if (f.folded > 0) {
    const char* last = StateWord(f.lastCode);
    line += " (" + std::to_string(f.folded) + " repeated '" +
            (*last ? std::string(last) : std::to_string(f.lastCode)) + "' message" +
            (f.folded > 1 ? "s" : "") + " folded)";
  }
  f.lastCode = code;
  f.folded = 0;
  Print(line);
}

void EventView::Progress(double fraction) {
  if (!(fraction >= 0)) fraction = 0;  // NaN too
  if (fraction > 1) fraction = 1;
  // The small addend makes up for rounding: 0.29 * 100 is 28.999999999999996 in doubles and would
  // floor to 28 instead of 29.
  int percent = static_cast<int>(std::floor(fraction * 100 + 1e-9));
  // The combined figure drops when another file joins a running round (also
  // after it showed 100%): the view never goes back within one. A round ends
  // when no download runs any more (DnMessage).
  if (percent <= percent_) return;
  percent_ = percent;
  if (terminal_) {
    DrawBar();
    if (percent_ == 100) EndBar();  // the round is over: no bar stays behind
  } else {
    std::string line = "progress " + std::to_string(percent) + "%";
    if (round_ > 1) line += " (download round " + std::to_string(round_) + ")";
    std::fprintf(out_, "%s\n", line.c_str());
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
  // No started list lacks a copy: name each list that has none, joined by " or ". When all have
  // one, the text falls back to "a list".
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

std::string EventView::CachedCopyNote() const {
  std::string note;
  for (const std::string& name : lists_) {
    auto it = files_.find(name);
    if (it == files_.end()) continue;
    // A new start leaves the outcome alone, so a list being fetched again keeps its note until
    // that download ends.
    const int o = it->second.outcome;
    const char* why = o == kVorlFailed             ? "its download failed"
                      : o == kVorlStopped          ? "its download was stopped"
                      : o == kDnStateListNotParsed ? "the new copy does not parse"
                                                   : nullptr;
    if (why == nullptr) continue;
    note += (note.empty() ? "; from the cached copy of " : ", ") + name + " (" + why + ")";
  }
  return note;
}

double EventView::LastStart(const std::string& file) const {
  auto it = files_.find(file);
  return it == files_.end() ? -1 : it->second.lastStart;
}

void EventView::Line(const std::string& text) { Print(text); }

void EventView::Print(const std::string& text) {
  const bool bar = barShown_;
  if (bar) std::fputs("\r\033[K", out_);
  std::fprintf(out_, "%s\n", text.c_str());
  barShown_ = false;
  if (bar) DrawBar();
  std::fflush(out_);
}

void EventView::DrawBar() {
  // Integer division rounds down: 50% fills 15 of the 30 cells and 99% fills 29.
  int filled = percent_ * kBarWidth / 100;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kBarWidth - filled), '-');
  std::fprintf(out_, "\r\033[K[%s] %3d%%", bar.c_str(), percent_);
  std::fflush(out_);
  barShown_ = true;
}

void EventView::EndBar() {
  // Writes nothing without a bar, so the destructor adds no escape codes to plain output.
  if (!barShown_) return;
  std::fputs("\r\033[K", out_);
  std::fflush(out_);
  barShown_ = false;
}

}  // namespace kivhost
