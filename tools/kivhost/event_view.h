// What kivhost shows of the library's events, on the host thread: download
// messages with repeated heartbeats folded, progress as a bar on a terminal or
// as plain percentage lines otherwise, overdue warnings naming the list, and
// one summary line per composed list. Texts arrive converted for display.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace kivhost {

class EventView {
 public:
  // `lists` are the three list files of the run in the order the library watches
  // them (frequently-varying, time-varying, fixed).
  EventView(FILE* out, bool terminal, std::vector<std::string> lists);
  ~EventView() { EndBar(); }
  EventView(const EventView&) = delete;
  EventView& operator=(const EventView&) = delete;

  void DnMessage(int code, const std::string& info);
  void Progress(double fraction);
  // The library says only that a download is overdue; the list named is the
  // first whose fetch began and has not completed, else every list not yet
  // received.
  void Fail();
  // Any other line (summaries, notes), kept clear of the progress bar.
  void Line(const std::string& text);
  // Clears the bar before the program ends or writes elsewhere.
  void EndBar();

  int fails() const { return fails_; }

 private:
  struct FileState {
    int lastCode = 0;
    int folded = 0;  // repeats of lastCode not shown
    bool started = false;
    bool complete = false;
  };
  void Print(const std::string& text);
  void DrawBar();

  FILE* out_;
  bool terminal_;
  std::vector<std::string> lists_;
  std::map<std::string, FileState> files_;
  int percent_ = -1;  // last shown
  bool barShown_ = false;
  int fails_ = 0;
};

// The download-message state codes of the stand-in file service that end a
// fetch well (a new copy stored, or the cached copy still current).
bool IsCompleteCode(int code);

}  // namespace kivhost
