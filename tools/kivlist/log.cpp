// kivlist log FILE: a diagnostic log shown on the terminal: its code page 936
// text converted for the terminal, control characters escaped.
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "tools/kivlist/command.h"
#include "tools/kivlist/terminal_text.h"

namespace kivlist {
namespace {

constexpr char kAbout[] =
    "Shows a diagnostic log of the library (channellist_dn.log, channellist_state.log,\n"
    "channel_group.log) on the terminal: one line per line of the file (CR LF or\n"
    "LF), the time stamp, its TAB and the message, converted from the log's code\n"
    "page (936, or --codepage N) to the terminal's character set. Every other\n"
    "control character is shown escaped (\\r, \\n, \\t, \\xNN: ESC is \\x1b), so\n"
    "that a text a list carried into the log cannot drive the terminal.\n"
    "\n"
    "Exit status: 0 shown, 1 the file cannot be read, 2 wrong usage.";

// One line of the log (without its LF or CR LF), escaped; the first TAB, the
// one after the time stamp, stays.
std::string LogLine(const std::string& line, uint32_t codePage) {
  // Split at the first TAB only: in "12:00", TAB, "a", TAB, "b" the first TAB is written as it is
  // and the second comes out as \t. A line with no TAB is escaped whole.
  const size_t tab = line.find('\t');
  if (tab == std::string::npos) return EscapeControls(line, codePage);
  return EscapeControls(line.substr(0, tab), codePage) + '\t' +
         EscapeControls(line.substr(tab + 1), codePage);
}

struct LogArgs {
  std::string file;
  unsigned codePage = 936;
};

int ShowLog(const LogArgs& a) {
  // Binary mode hands over the CR of each CR LF on every platform; endLine removes it.
  std::ifstream in(a.file, std::ios::binary);
  if (!in) {
    PrintError("kivlist log: " + EscapeControls(a.file, 1252) + ": cannot be opened\n");
    return 1;
  }
  std::string pending;  // a line not yet ended
  std::string block;    // escaped lines, converted together
  auto flush = [&] {
    Print(ConvertEscaped(block, a.codePage));
    block.clear();
  };
  // Takes a line without its LF and drops a single CR at its end; a CR before that one stays in
  // the text and is shown escaped.
  auto endLine = [&](std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    block += LogLine(line, a.codePage);
    block += '\n';
    // Output goes out once the block passes 65536 bytes, and only between lines, so a multi-byte
    // character is never cut in two by the conversion.
    if (block.size() > (1u << 16)) flush();
  };
  std::string chunk(1 << 20, '\0');
  while (in) {
    // The last read usually comes up short and sets the stream's fail state, yet its bytes still
    // count: gcount tells how many, and the loop ends at its next test.
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const size_t got = static_cast<size_t>(in.gcount());
    size_t start = 0;
    // Bytes past `got` are left from an earlier read, so a LF found there is ignored; npos, the
    // largest size_t, ends the loop as well. With "ab\ncd" read, "ab" is ended at 2, `start`
    // becomes 3 and "cd" waits in `pending`.
    for (size_t lf; (lf = chunk.find('\n', start)) < got; start = lf + 1) {
      pending.append(chunk, start, lf - start);
      endLine(std::move(pending));
      // A moved-from string has no specified content, so it is emptied before the next line is
      // gathered.
      pending.clear();
    }
    pending.append(chunk, start, got - start);
  }
  // Reaching the end of the file doesn't set this state, a real read error does. Lines already
  // ended are shown first; the unfinished one is dropped.
  if (in.bad()) {
    flush();
    PrintError("kivlist log: " + EscapeControls(a.file, 1252) + ": read error\n");
    return 1;
  }
  // A last line without LF is still shown; a file ending in LF leaves nothing pending, so no blank
  // line is added.
  if (!pending.empty()) endLine(std::move(pending));
  flush();
  std::fflush(stdout);
  return 0;
}

const Registration kLog("log", "show a diagnostic log converted for the terminal",
                        [](CLI::App* app) -> RunFn {
                          auto a = std::make_shared<LogArgs>();
                          app->footer(kAbout);
                          app->add_option("FILE", a->file, "the log file")->required();
                          app->add_option("--codepage", a->codePage,
                                          "the log's code page (default 936)")
                              ->type_name("N")
                              ->check(CLI::Range(1, 65535));
                          return [a] { return ShowLog(*a); };
                        });

}  // namespace
}  // namespace kivlist
