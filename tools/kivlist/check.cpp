// kivlist check: reads and parses list files the way the service does and
// prints one line per file: its kind, channel count, cycles and time stamps,
// or the first error.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "channels/channel_store.h"
#include "channels/list_header.h"
#include "offline/offline_lists.h"
#include "offline/offline_prefix.h"
#include "tools/kivlist/command.h"
#include "tools/kivlist/read_input.h"
#include "tools/kivlist/terminal_text.h"
#include "xml/xml_doc.h"

namespace {

constexpr char kAbout[] =
    "Reads each list file (gzip or plain) as the service reads its cache, parses it\n"
    "with the service's parser and prints one line: the file, the kind of list\n"
    "(from the file name, else from the content), the number of \"Channel\" elements,\n"
    "the cycles and time stamps it carries, or the first error with its offset.\n"
    "Exit status 0 when every file is well-formed and recognised, 1 otherwise,\n"
    "2 wrong usage.";

// "Channel" elements directly under the root.
unsigned CountChannels(const std::string& text) {
  CXmlDoc doc;
  // Text that does not parse, or that has no "Channels" element to enter, counts as 0. After that
  // each FindElement call moves on to the next match.
  if (!doc.SetText(text.c_str()) || !doc.FindElement("Channels") || !doc.EnterElement()) return 0;
  unsigned n = 0;
  while (doc.FindElement("Channel")) ++n;
  return n;
}

// Programme items the reader keeps (named "pro" children of each channel).
unsigned CountProgrammes(CChannelStore& store) {
  // The lock is held for the whole walk over the channel map.
  std::lock_guard<plat::CriticalSection> guard(store.Lock());
  unsigned n = 0;
  for (const auto& [id, entry] : store.Channels())
    n += static_cast<unsigned>(entry->programmes.size());
  return n;
}

// Prints the one line for a file and returns whether it was recognised and parsed. The parse fills
// store and task, from which most of the figures come, while the channel count comes from a second
// pass over the text itself.
bool CheckOne(const std::string& path, const std::string& text) {
  std::string error;
  // The name wins over the content: a file named as one kind is parsed as that kind whatever it
  // holds. The line printed says which of the two decided.
  ListKind kind = ListKindFromFileName(path);
  const char* from = "name";
  if (kind == ListKind::kUnknown) {
    kind = ListKindFromContent(text);
    from = "content";
  }
  // Only files that neither name nor content identifies get here. The XML check tells damaged text
  // from a well-formed document of another sort; a damaged file with a known name gets its error
  // from ParseListText instead.
  if (kind == ListKind::kUnknown) {
    const std::string xmlError = DescribeXmlError(text);
    if (!xmlError.empty()) {
      std::printf("%s: error: not well-formed XML: %s\n", path.c_str(),
                  kivlist::ForTerminal(xmlError, 936).c_str());
    } else {
      std::printf("%s: error: not recognised as a fixed, time-varying or frequently-varying list\n",
                  path.c_str());
    }
    return false;
  }

  CChannelStore store;
  ListTaskFields task;
  task.idleCycle = 0;  // show the file's values only
  const std::string name = std::filesystem::path(path).filename().string();
  if (!ParseListText(store, task, kind, text, name.c_str(), &error)) {
    std::printf("%s: %s: error: %s\n", path.c_str(), ListKindName(kind),
                kivlist::ForTerminal(error, 936).c_str());
    return false;
  }
  std::printf("%s: %s (by %s), %u channels", path.c_str(), ListKindName(kind), from,
              CountChannels(text));
  if (kind == ListKind::kTimeVary) std::printf(", %u programmes", CountProgrammes(store));
  std::printf(", expCyc=%u, minCyc=%u", task.cycle.load(), task.minCycle.load());
  if (kind == ListKind::kFrequent) {
    std::printf(", idleCyc=%u, fixedTimeStamp=%u, varyTimeStamp=%u, ON=%u, CN=%u",
                task.idleCycle.load(), task.lastFixedTimeStamp.load(),
                task.lastVaryTimeStamp.load(), store.Figures().OnlineTotal(), store.Figures().ChannelCount());
  }
  std::printf("\n");
  return true;
}

// Works in two passes, since the code page must change between reading and parsing: all files are
// read first, then the prefix switches to 936 and each text is checked. A prefix that cannot be
// prepared ends the run with status 1 before any file is checked.
int RunCheck(const std::vector<std::string>& files) {
  // Files are read while the prefix's code page is single-byte, so that their
  // paths pass unchanged; they are parsed under code page 936.
  COfflinePrefix prefix;
  std::string error;
  if (!prefix.Create(1252, &error)) {
    std::fprintf(stderr, "kivlist check: %s\n", error.c_str());
    return 1;
  }
  const size_t n = files.size();
  // These three run parallel to files by index. Read errors are kept until the second pass, so the
  // output lines follow the order of the command line.
  std::vector<std::string> texts(n);
  std::vector<std::string> errors(n);
  std::vector<bool> read(n, false);
  for (size_t i = 0; i < n; ++i) {
    ListBuffer raw;
    read[i] = kivlist::ReadInput(files[i], &raw, &errors[i]);
    if (read[i]) texts[i].assign(raw.data());
  }
  if (!prefix.SetCodePage(936)) {
    std::fprintf(stderr, "kivlist check: cannot prepare the temporary prefix\n");
    return 1;
  }
  bool allGood = true;
  for (size_t i = 0; i < n; ++i) {
    if (!read[i]) {
      std::printf("%s: error: %s\n", files[i].c_str(), errors[i].c_str());
      allGood = false;
      continue;
    }
    // CheckOne stands first in the condition; the other way round, one bad file would keep the
    // later ones from being checked.
    allGood = CheckOne(files[i], texts[i]) && allGood;
    texts[i].clear();
    // clear alone may keep the memory, and the texts of the other files are still held at this
    // point.
    texts[i].shrink_to_fit();
  }
  std::fflush(stdout);
  return allGood ? 0 : 1;
}

kivlist::Registration reg("check", "check list files and print what they carry",
                          [](CLI::App* app) -> kivlist::RunFn {
                            // CLI11 fills the vector when it parses the command line, after this
                            // function has returned. The shared pointer in the returned lambda
                            // keeps it alive until the command runs.
                            auto files = std::make_shared<std::vector<std::string>>();
                            app->footer(kAbout);
                            app->add_option("FILE", *files, "list files")->required();
                            return [files] { return RunCheck(*files); };
                          });

}  // namespace
