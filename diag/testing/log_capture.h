// Test support: switches the diagnostic log on for the lifetime of the object,
// with the host executable placed in a temporary prefix, and reads the lines
// back.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "diag/log.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/testing/path_overrides.h"
#include "platform/testing/temp_prefix.h"

namespace kivtest {

class LogCapture {
 public:
  // In a prefix of its own.
  LogCapture() : owned_(std::make_unique<TempPrefix>()) { Init(*owned_); }
  // In the given prefix, which must outlive the capture.
  explicit LogCapture(const TempPrefix& prefix) { Init(prefix); }
  ~LogCapture() {
    g_logEnabled.store(0);
    plat::SetExePathForTesting("");
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // A category's file, whole.
  std::string Read(const std::string& category) const {
    std::string text;
    plat::ReadWholeFile(plat::FromNativePath(dir_ + category + ".log"), &text);
    return text;
  }
  // The messages of a category's lines (time stamp and TAB removed).
  std::vector<std::string> Lines(const std::string& category) const {
    std::vector<std::string> out;
    std::string text = Read(category);
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find("\r\n", pos);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(pos, end - pos);
      size_t tab = line.find('\t');
      out.push_back(tab == std::string::npos ? line : line.substr(tab + 1));
      pos = end + 2;
    }
    return out;
  }
  // How many lines of the category are exactly `line`.
  int Count(const std::string& category, const std::string& line) const {
    int n = 0;
    for (const auto& l : Lines(category)) n += (l == line);
    return n;
  }

 private:
  void Init(const TempPrefix& prefix) {
    dir_ = prefix.dir() + "/exe/";
    prefix.WriteFile("exe/kivcdn_config.ini", "[Debug]\r\nopen_channellist_log=1\r\n");
    plat::SetExePathForTesting(plat::FromNativePath(dir_ + "host.exe"));
    ReadLogSwitch();
  }

  std::unique_ptr<TempPrefix> owned_;
  std::string dir_;
};

}  // namespace kivtest
