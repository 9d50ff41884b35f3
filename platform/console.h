// A host program's own edge to its process: whether a stream is a terminal,
// Ctrl-C and SIGTERM, and standard error read back through a pipe so that what
// the library writes there (its message-box stand-in) can be shown converted.
// For host programs (kivhost); the library never uses it. StderrCapture is
// the POSIX backend's only (on Windows the library shows its message boxes
// itself).
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <thread>

namespace plat {

bool IsTerminal(FILE* stream);

// From now on SIGINT and SIGTERM (on Windows Ctrl-C, Ctrl-Break and the
// console's close) only set a flag that StopRequested reports.
void CatchStopSignals();
bool StopRequested();

// The system's text for the calling thread's last failed system call (errno;
// on Windows GetLastError, with its number, in the terminal's code page), e.g.
// "Permission denied".
std::string LastSystemErrorText();

// True when a file can be created beside `nativePath` (as an atomic
// replacement of it does) and `nativePath` is no folder; else false with the
// system's reason in *why. The probe file is gone afterwards.
bool ProbeWritable(const std::string& nativePath, std::string* why);

// Replaces file descriptor 2 by a pipe read on a thread of its own; every
// complete line written there (by any code in the process) goes to `onLine`,
// on that thread, and what `onLine` returns is written to the original
// standard error.
// Restored, with the rest of the pipe passed on, by the destructor.
#ifndef _WIN32
class StderrCapture {
 public:
  using LineFn = std::function<std::string(const std::string& line)>;
  explicit StderrCapture(LineFn onLine);
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  bool active() const { return original_ >= 0; }
  // Writes to the standard error the process had before the capture.
  void WriteOriginal(const std::string& text) const;
  // A stream of its own on that standard error (null when not active); closed by
  // the destructor.
  FILE* OriginalStream();

 private:
  void Run();
  LineFn onLine_;
  int original_ = -1;
  int readEnd_ = -1;
  FILE* stream_ = nullptr;
  std::thread thread_;
};
#endif

}  // namespace plat
