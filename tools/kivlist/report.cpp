// kivlist report --html OUT: one self-contained page for list authors that
// shows the three lists as a viewer sees them.
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "channels/channel_entry.h"
#include "component/module_info.h"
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
    "Parses the three list files as explain does and writes OUT as one HTML page\n"
    "that needs nothing else (no network, no scripts; its style is inline): the\n"
    "viewer context, the counts per verdict, the lists' root attributes (cycles,\n"
    "time stamps), and every channel by genre and group with its verdict, the rule\n"
    "that decided it and its decoded area rules. The lists' texts are converted\n"
    "from their code page (--codepage, default 936) to UTF-8 and HTML-escaped,\n"
    "control characters shown escaped.\n";
// Starts with a space because it continues the last line of kViewerOptionsHelp in the footer.
constexpr char kAboutEnd[] =
    " --own-viewer starts\n"
    "from this machine's viewer context instead of an empty one.\n"
    "\n"
    "Exit status: 0 written, 1 a file cannot be read or parsed or OUT cannot be\n"
    "written, 2 wrong usage.";

// The class names here are those Page writes on its rows and cells (v-published, hidden, verdict,
// n); rename them in both places together.
constexpr char kStyle[] =
    "body{font-family:sans-serif;margin:1.5em;color:#222}"
    "table{border-collapse:collapse;margin:.5em 0 1em}"
    "th,td{border:1px solid #bbb;padding:.2em .5em;text-align:left;vertical-align:top}"
    "th{background:#eee}td.n{text-align:right}"
    "tr.v-published td.verdict{color:#060}tr.hidden td.verdict{color:#a00}"
    "tr.hidden{background:#fbf3f3}code{background:#f4f4f4;padding:0 .2em}"
    "h3{margin-top:1.5em;border-bottom:1px solid #ccc}h4{margin:.8em 0 .2em}";

// Fit for element text and for quoted attribute values alike. One pass over the input means that
// inserted ampersands are not escaped again: a<b&c becomes a&lt;b&amp;c. Working by bytes is sound
// in UTF-8, where the bytes of a multi-byte character are all 0x80 or above.
std::string HtmlEscape(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (char c : utf8) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A list's text (bytes of the lists' code page) for the page: control
// characters escaped, converted to UTF-8, HTML-escaped.
struct HtmlText {
  // Must be the code page of the lists' own bytes, since both the escaping and the conversion read
  // the text by it.
  uint32_t codePage;
  std::string operator()(const std::string& text) const {
    // The order matters: control characters are escaped while the text is still in its code page,
    // the final true asks for UTF-8 instead of the terminal's character set, and HTML escaping
    // comes last, on the UTF-8 result.
    return HtmlEscape(ConvertEscaped(EscapeControls(text, codePage), codePage, true));
  }
};

// A path from the command line, in the environment's own encoding.
std::string HPath(const std::string& path) { return HtmlEscape(EscapeControls(path, 1252)); }

// A decoded area list as its rules (";") of parts (",").
std::string AreaRules(const ChannelVerdict& v, const HtmlText& H) {
  // 'X' stands for a channel without area rules and 'B' for a blacklist; any other value is shown
  // as a whitelist.
  if (v.areaList == 'X') return "none";
  std::string out = v.areaList == 'B' ? "blacklist:" : "whitelist:";
  size_t start = 0;
  bool any = false;
  // For "a,b;;c" the passes give "a,b", an empty piece that is skipped, and "c"; `start` is then
  // 7, past the size of 6, and the loop ends. Splitting before conversion works in code page 936
  // because the second byte of a character there is never as low as ';'.
  while (start <= v.areaText.size()) {
    size_t end = v.areaText.find(';', start);
    // The last rule needs no closing ';': it runs to the end of the text.
    if (end == std::string::npos) end = v.areaText.size();
    const std::string rule = v.areaText.substr(start, end - start);
    start = end + 1;
    if (rule.empty()) continue;
    out += " <code class=\"rule\">" + H(rule) + "</code>";
    any = true;
  }
  // Reached with a list that is empty or holds nothing but separators, so the cell still says
  // which kind of list it is.
  if (!any) out += " (no rule)";
  return out;
}

// Indexed like ListSession::facts, in the order Open parses the files; kListKeys gives the same
// lists' values for the data-list attribute. Keep all three in step.
const char* const kListNames[3] = {"fixed", "time-varying", "frequently-varying"};
const char* const kListKeys[3] = {"fixed", "timevary", "frequentvary"};

// Builds the whole page in memory. The session must have been opened with `describe` set, or the
// table of lists would show no root names, attributes or channel counts. Text from the lists goes
// through H and paths through HPath before joining the markup.
std::string Page(ListSession& session, const VerdictReport& report, const HtmlText& H) {
  std::string p;
  p += "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">\n";
  // Nothing from elsewhere: no request of any kind, no script.
  p += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
       "'unsafe-inline'\">\n";
  p += "<title>Channel lists as a viewer sees them</title>\n<style>";
  p += kStyle;
  p += "</style></head><body>\n<h1>Channel lists as a viewer sees them</h1>\n";
  p += "<p id=\"viewer\">Viewer context (from " + H(session.viewerSource()) +
       "): region <q id=\"region\">" + H(report.region) + "</q>" +
       (report.region.empty() ? " (unknown: every channel with area rules is hidden)" : "") +
       ", use time <span id=\"used\">" + std::to_string(report.usedSeconds) + "</span> s, " +
       (session.live() ? "live" : "on-demand") + " family. Written by kivlist " +
       kivmodule::kVersion + ".</p>\n";

  p += "<h2>Counts per verdict</h2>\n<table id=\"counts\"><tr><th>verdict</th><th>channels</th>"
       "</tr>\n";
  // Verdict values serve as consecutive numbers from 0, so each verdict gets a row, even one with
  // no channels.
  for (size_t k = 0; k < kVerdictCount; ++k) {
    const auto v = static_cast<Verdict>(k);
    p += std::string("<tr data-verdict=\"") + VerdictKey(v) + "\"><td>" + VerdictName(v) +
         "</td><td class=\"n\">" + std::to_string(report.counts[v]) + "</td></tr>\n";
  }
  p += "<tr data-verdict=\"all\"><th>all channels</th><td class=\"n\">" +
       std::to_string(report.counts.total) + "</td></tr>\n</table>\n";

  p += "<h2>Lists</h2>\n<table id=\"lists\"><tr><th>list</th><th>file</th><th>root</th>"
       "<th>channels</th><th>cycles and time stamps (as written)</th></tr>\n";
  for (int k = 0; k < 3; ++k) {
    const ListFacts& f = session.facts(k);
    p += std::string("<tr data-list=\"") + kListKeys[k] + "\"><td>" + kListNames[k] +
         "</td><td><code>" + HPath(f.path) + "</code></td><td>" + H(f.rootName) +
         "</td><td class=\"n\">" + std::to_string(f.channels) + "</td><td>";
    if (f.rootAttributes.empty()) p += "none";
    for (size_t a = 0; a < f.rootAttributes.size(); ++a) {
      if (a != 0) p += ", ";
      p += "<span class=\"attr\" data-name=\"" + H(f.rootAttributes[a].first) + "\">" +
           H(f.rootAttributes[a].first) + "=" + H(f.rootAttributes[a].second) + "</span>";
    }
    p += "</td></tr>\n";
  }
  p += "</table>\n";

  // Genres in the order of their first channel, groups within each in
  // ascending ID (channels without a group first), channels in ID order.
  std::vector<std::string> genreOrder;
  // Genre, then group ID, then channels. The map keeps groups ascending, which puts 0, no group,
  // first. The pointers refer to elements of report.channels, so the report must outlive this map
  // and stay unchanged.
  std::map<std::string, std::map<uint32_t, std::vector<const ChannelVerdict*>>> byGenre;
  for (const ChannelVerdict& v : report.channels) {
    const auto* e = static_cast<const ChannelEntry*>(v.entry);
    const std::string genre = e->genreName;
    // Tested before the next line, whose operator[] creates the genre; the other way round
    // genreOrder would stay empty. Channels of genres Sport, News, Sport give the order Sport,
    // News, where the map alone would sort News first.
    if (byGenre.find(genre) == byGenre.end()) genreOrder.push_back(genre);
    byGenre[genre][v.groupId].push_back(&v);
  }
  p += "<h2>Channels by genre and group</h2>\n<div id=\"channels\">\n";
  for (const std::string& genre : genreOrder) {
    const auto& groups = byGenre[genre];
    // The heading comes before the group tables, so the genre's channels are added up over its
    // groups in advance.
    size_t n = 0;
    for (const auto& [g, list] : groups) n += list.size();
    p += "<section class=\"genre\"><h3>" + (genre.empty() ? std::string("(no genre)") : H(genre)) +
         " <small>(" + std::to_string(n) + " channels)</small></h3>\n";
    for (const auto& [group, list] : groups) {
      p += group == 0 ? std::string("<h4>Not in a group</h4>\n")
                      : "<h4>Group " + std::to_string(group) + "</h4>\n";
      p += "<table class=\"channels\"><tr><th>ID</th><th>name</th><th>verdict</th><th>reason"
           "</th><th>safety level</th><th>area rules</th></tr>\n";
      for (const ChannelVerdict* v : list) {
        const auto* e = static_cast<const ChannelEntry*>(v->entry);
        // Each verdict but published also gets the class "hidden", so the style needs no rule per
        // reason.
        const bool shown = v->verdict == Verdict::kPublished;
        // The verdict's key is written both as a class, for the style, and as data-verdict,
        // matching the rows of the counts table; IDs and groups are repeated as data attributes in
        // plain decimal.
        p += std::string("<tr class=\"ch v-") + VerdictKey(v->verdict) + (shown ? "" : " hidden") +
             "\" data-id=\"" + std::to_string(v->channelId) + "\" data-verdict=\"" +
             VerdictKey(v->verdict) + "\" data-group=\"" + std::to_string(v->groupId) +
             "\"><td class=\"n\">" + std::to_string(v->channelId) + "</td><td class=\"name\">" +
             H(e->name) + "</td><td class=\"verdict\">" + VerdictName(v->verdict) +
             "</td><td class=\"reason\">" + H(VerdictReason(*v, report.region)) +
             "</td><td class=\"n\">" + std::to_string(v->safeLevel) + "</td><td class=\"area\">" +
             AreaRules(*v, H) + "</td></tr>\n";
      }
      p += "</table>\n";
    }
    p += "</section>\n";
  }
  p += "</div>\n</body></html>\n";
  return p;
}

// Shared between the option parser, which fills it, and the run that follows.
struct ReportArgs {
  ListOptions lists;
  std::string html;
};

// Returns 0 once the page is written and 1 on any failure, with the reason on standard error.
int Report(const ReportArgs& a) {
  ListSession session;
  std::string error;
  // The true has Open collect the root names, attributes and channel counts that the table of
  // lists prints.
  if (!session.Open(a.lists, true, &error)) {
    PrintError("kivlist report: " + error + "\n");
    return 1;
  }
  // Composed first, so that the groups' picks are the composed list's.
  ComposeReport composed;
  Compose(session.store(), session.context(), &composed);
  const VerdictReport report = DecideVerdicts(session.store(), session.live());
  // The number of channels composed as published must equal the number the verdicts publish;
  // otherwise no page is written.
  if (!composed.composed || !report.decided ||
      composed.published != report.counts[Verdict::kPublished]) {
    PrintError("kivlist report: the list could not be composed\n");
    return 1;
  }
  // The page is complete before OUT is opened, because opening truncates it: a list that cannot be
  // read or composed leaves an existing page as it was.
  const std::string page = Page(session, report, HtmlText{session.textCodePage()});
  std::ofstream out(a.html, std::ios::binary | std::ios::trunc);
  out.write(page.data(), static_cast<std::streamsize>(page.size()));
  // Closing flushes what is still buffered and records a failure in the stream, so the single test
  // below covers opening, writing and closing. Tested earlier, a disk that fills up at the last
  // flush would go unnoticed.
  out.close();
  if (!out) {
    PrintError("kivlist report: " + EscapeControls(a.html, 1252) + ": cannot be written\n");
    return 1;
  }
  return 0;
}

const Registration kReport(
    "report", "write a page that shows the lists as a viewer sees them",
    [](CLI::App* app) -> RunFn {
      // Outlives this function through the returned one: the parser writes into its fields later,
      // and Report reads them after that.
      auto a = std::make_shared<ReportArgs>();
      app->footer(std::string(kAbout) + kViewerOptionsHelp + kAboutEnd);
      app->add_option("--html", a->html, "the page to write")->required()->type_name("OUT.html");
      AddListOptions(app, &a->lists, true);
      return [a] { return Report(*a); };
    });

}  // namespace
}  // namespace kivlist
