// kivlist explain: the verdict of every channel of three list files for one
// viewer, and the rule that decided it, with the counts per rule.
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "channels/channel_entry.h"
#include "compose/compose.h"
#include "compose/verdicts.h"
#include "platform/crt.h"
#include "tools/kivlist/command.h"
#include "tools/kivlist/list_session.h"
#include "tools/kivlist/terminal_text.h"
#include "tools/kivlist/verdict_text.h"

namespace kivlist {
namespace {

constexpr char kAbout[] =
    "Parses the three list files as compose does, composes the list, and prints\n"
    "for each channel of the store, in ascending ID order, one line: its ID, its\n"
    "verdict (published, not-current, no-name, use-time, region, group), its name\n"
    "and, for one that is not published, the rule that decided it: not named by\n"
    "the frequently-varying list; no name; the use time below its safety level;\n"
    "the blacklist rule that matched the region, or the whitelist none of whose\n"
    "rules did, or a region that is unknown; or the member of its group that is\n"
    "published instead. Then the counts per verdict. The published channels are\n"
    "exactly those of the composed list (checked on every run).\n";
// Joined after kViewerOptionsHelp in the footer; the leading space carries on the last line of
// that text, which has no newline of its own.
constexpr char kAboutEnd[] =
    " --own-viewer starts\n"
    "from this machine's viewer context instead of an empty one.\n"
    "Texts are converted for the terminal from the lists' code page (--codepage,\n"
    "default 936), control characters escaped.\n"
    "\n"
    "Exit status: 0 done, 1 a file cannot be read or parsed, 2 wrong usage.";

// Filled by the option parser and read once parsing is over. An empty `only` means no filter, so
// every verdict is printed.
struct ExplainArgs {
  ListOptions lists;
  std::vector<std::string> only;
  bool countsOnly = false;
};

// Returns the exit status: 0 after printing, 1 when the session cannot be opened, the list cannot
// be composed or the cross-check fails. Nothing goes to standard output before all of these have
// passed.
int Explain(const ExplainArgs& a) {
  ListSession session;
  std::string error;
  // The false skips gathering the root attributes and channel counts of each file, which this
  // command doesn't print.
  if (!session.Open(a.lists, false, &error)) {
    PrintError("kivlist explain: " + error + "\n");
    return 1;
  }
  CChannelStore& store = session.store();
  ComposeReport composed;
  // The cross-check below reads the published IDs back out of the composed text, so the text has
  // to be asked for.
  composed.wantText = true;
  // Composition comes first and the verdicts are decided on the same store, so that both speak of
  // the same published member in each group.
  Compose(store, session.context(), &composed);
  const VerdictReport report = DecideVerdicts(store, session.live());
  if (!composed.composed || !report.decided) {
    PrintError("kivlist explain: the list could not be composed\n");
    return 1;
  }
  // The verdicts' published set against the composed list itself.
  std::vector<uint32_t> listed = ComposedChannelIds(composed.text);
  // Multisets keep repeats: an ID listed twice but published once by the verdicts counts as a
  // difference, which plain sets would hide.
  std::multiset<uint32_t> fromList(listed.begin(), listed.end()), fromVerdicts;
  for (const ChannelVerdict& v : report.channels) {
    if (v.verdict == Verdict::kPublished) fromVerdicts.insert(v.channelId);
  }
  // Contents are compared, not sizes: {1, 2} against {1, 3} fails although both hold two IDs.
  if (fromList != fromVerdicts) {
    PrintError(plat::FormatString(
        "kivlist explain: internal error: the verdicts publish %zu channels, the composed list "
        "holds %zu others\n",
        fromVerdicts.size(), fromList.size()));
    return 1;
  }

  // A set makes a verdict given twice harmless and the lookup per channel cheap.
  std::set<std::string> only(a.only.begin(), a.only.end());
  const uint32_t cp = session.textCodePage();
  std::string out;
  out += "viewer (from " + session.viewerSource() + "): region \"" +
         ForTerminal(report.region, cp) + "\"" + (report.region.empty() ? " (unknown)" : "") +
         ", use time " + std::to_string(report.usedSeconds) + " s, " +
         (session.live() ? "live" : "on-demand") + " family\n";
  if (!a.countsOnly) {
    std::string lines;
    for (const ChannelVerdict& v : report.channels) {
      // The filter drops lines only; the counts printed at the end still cover the whole report.
      if (!only.empty() && only.count(VerdictKey(v.verdict)) == 0) continue;
      const auto* entry = static_cast<const ChannelEntry*>(v.entry);
      // The verdict column is 11 wide, the length of "not-current", the longest key --only
      // accepts, so the names line up; IDs are right-aligned in 10, enough for any 32-bit value.
      std::string line = plat::FormatString("%10u  %-11s  \"", v.channelId, VerdictKey(v.verdict));
      line += EscapeControls(entry->name, cp, true);
      line += '"';
      const std::string reason = VerdictReason(v, report.region);
      if (!reason.empty()) line += "  " + EscapeControls(reason, cp);
      lines += line;
      lines += '\n';
    }
    // Escaped already: converted at once (the newlines are kivlist's own).
    out += ConvertEscaped(lines, cp);
  }
  // Printed with --counts too, which leaves out just the channel lines.
  out += FormatVerdictCounts(report.counts) + "\n";
  Print(out);
  std::fflush(stdout);
  return 0;
}

const Registration kExplain("explain", "why each channel is published or hidden for a viewer",
                            [](CLI::App* app) -> RunFn {
                              // The options are bound to the fields of this object and filled
                              // during the parse, after this function has returned. The shared
                              // pointer held by the returned function keeps it alive until then.
                              auto a = std::make_shared<ExplainArgs>();
                              app->footer(std::string(kAbout) + kViewerOptionsHelp + kAboutEnd);
                              AddListOptions(app, &a->lists, true);
                              // One value per --only, repeated for more: `--only region --only
                              // group` prints both kinds. A word after the value is not swallowed
                              // as another verdict.
                              app->add_option("--only", a->only,
                                              "print only the channels of this verdict")
                                  ->type_name("VERDICT")
                                  ->check(CLI::IsMember({"published", "not-current", "no-name",
                                                         "use-time", "region", "group"}))
                                  ->allow_extra_args(false);
                              app->add_flag("--counts", a->countsOnly, "print the counts only");
                              return [a] { return Explain(*a); };
                            });

}  // namespace
}  // namespace kivlist
