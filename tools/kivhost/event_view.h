// What kivhost shows of the library's events, on the host thread: download
// messages with their state's word and repeated heartbeats folded, progress as
// a bar on a terminal (shown only while a download round runs) or as plain
// percentage lines otherwise (never going back within a round), overdue
// warnings naming the list, a hint when the server keeps answering 404 for the
// chosen set of list files, and what each composed list was made from. Texts
// arrive converted for the terminal.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

// kDnStateListNotParsed: the library's own download message, a fetched list
// that does not parse (info "<list file>: <parser message>", code page 936).
#include "fetch/download_events.h"

namespace kivhost {

class EventView {
 public:
  // `lists` are the three list files of the run in the order the library watches
  // them (frequently-varying, time-varying, fixed). `notFoundHint` is shown once
  // when one of them got kNotFoundRepeats 404 answers in a row.
  EventView(FILE* out, bool terminal, std::vector<std::string> lists,
            std::string notFoundHint = "");
  ~EventView() { EndBar(); }
  EventView(const EventView&) = delete;
  EventView& operator=(const EventView&) = delete;

  static constexpr int kNotFoundRepeats = 3;

  void DnMessage(int code, const std::string& info);
  void Progress(double fraction);
  // The library says only that a download is overdue; the list named is the
  // first whose fetch began and has not completed, else every list not yet
  // received.
  void Fail();
  // Any other line (summaries, notes), kept clear of the progress bar.
  void Line(const std::string& text);
  // Takes the bar off the screen before the program ends or writes elsewhere.
  void EndBar();

  // The files whose latest download failed or was stopped, or whose new copy
  // did not parse, so that the list composed now holds an older copy: "" when
  // none, else "; from the cached copy of X (its download failed)".
  std::string CachedCopyNote() const;
  // Seconds (on the view's clock) when the last download of `file` began, or -1.
  double LastStart(const std::string& file) const;
  // The clock the view stamps messages with (seconds); tests set it.
  void SetNow(double seconds) { now_ = seconds; }

  int fails() const { return fails_; }

 private:
  struct FileState {
    int lastCode = 0;
    int folded = 0;  // repeats of lastCode not shown
    bool started = false;
    bool complete = false;
    int outcome = 0;       // the code that ended its latest download
    int notFound = 0;      // 404 answers in a row
    bool running = false;  // began, not ended yet
    double lastStart = -1;
  };
  void Show(FileState& f, int code, const std::string& info);
  void Print(const std::string& text);
  void DrawBar();

  FILE* out_;
  bool terminal_;
  std::vector<std::string> lists_;
  std::string notFoundHint_;
  bool hintShown_ = false;
  std::map<std::string, FileState> files_;
  int percent_ = -1;  // last shown in this round
  int round_ = 1;
  bool barShown_ = false;
  int fails_ = 0;
  double now_ = 0;
};

// The download-message state codes of the stand-in file service that end a
// fetch well (a new copy stored, or the cached copy still current).
bool IsCompleteCode(int code);
// The word for a state code ("fetching", "receiving", ...), "" for an unknown one.
const char* StateWord(int code);

}  // namespace kivhost
