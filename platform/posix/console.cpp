#include "platform/console.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace plat {
namespace {

volatile sig_atomic_t g_stop = 0;

void OnStopSignal(int) { g_stop = 1; }

// A write may accept only part of the data, so the loop advances by the accepted count until
// nothing is left; an interrupted write is retried.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool IsTerminal(FILE* stream) { return isatty(fileno(stream)) == 1; }

void CatchStopSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

bool StopRequested() { return g_stop != 0; }

std::string LastSystemErrorText() { return std::strerror(errno); }

bool ProbeWritable(const std::string& nativePath, std::string* why) {
  struct stat st {};
  if (stat(nativePath.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    *why = "it is a folder";
    return false;
  }
  const std::string probe = nativePath + ".kivhost-probe-" + std::to_string(getpid());
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    *why = std::strerror(errno);
    return false;
  }
  close(fd);
  unlink(probe.c_str());
  return true;
}

StderrCapture::StderrCapture(LineFn onLine) : onLine_(std::move(onLine)) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  std::fflush(stderr);
  // The lower bound of 3 keeps the saved copy off the standard descriptors 0 to 2.
  original_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (original_ < 0 || dup2(fds[1], STDERR_FILENO) < 0) {
    if (original_ >= 0) close(original_);
    original_ = -1;
    close(fds[0]);
    close(fds[1]);
    return;
  }
  // Descriptor 2 is now this process's sole write end, which lets the destructor end the stream by
  // replacing it.
  close(fds[1]);
  readEnd_ = fds[0];
  thread_ = std::thread([this] { Run(); });
}

StderrCapture::~StderrCapture() {
  if (original_ < 0) return;
  if (stream_) std::fclose(stream_);
  std::fflush(stderr);
  // Putting the original back closes the pipe's last write end: the reader
  // sees the end after everything written so far.
  dup2(original_, STDERR_FILENO);
  thread_.join();
  close(readEnd_);
  close(original_);
}

void StderrCapture::WriteOriginal(const std::string& text) const {
  WriteAll(original_, text.data(), text.size());
}

FILE* StderrCapture::OriginalStream() {
  if (stream_ == nullptr && original_ >= 0) {
    // The stream gets its own duplicate, so fclose on it leaves original_ open for the reader's
    // last lines.
    int fd = fcntl(original_, F_DUPFD_CLOEXEC, 3);
    if (fd >= 0 && (stream_ = fdopen(fd, "w")) == nullptr) close(fd);
  }
  return stream_;
}

void StderrCapture::Run() {
  std::string pending;
  char buf[4096];
  for (;;) {
    ssize_t n = read(readEnd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // A read can end in the middle of a line: after "ab\ncd" and then "e\n", the callback gets
    // "ab" and "cde", both without the newline.
    pending.append(buf, static_cast<size_t>(n));
    size_t start = 0;
    for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
      WriteOriginal(onLine_(pending.substr(start, nl - start)));
    }
    pending.erase(0, start);
  }
  if (!pending.empty()) WriteOriginal(onLine_(pending));
}

}  // namespace plat
