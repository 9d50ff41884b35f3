#include "tools/kivlist/list_session.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "compose/viewer_context.h"
#include "diag/log.h"
#include "fetch/list_buffer.h"
#include "offline/offline_lists.h"
#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/testing/manual_clock.h"
#include "platform/testing/path_overrides.h"
#include "platform/registry.h"
#include "platform/terminal.h"
#include "tools/kivlist/read_input.h"
#include "tools/kivlist/terminal_text.h"
#include "xml/xml_doc.h"

namespace kivlist {
namespace {

constexpr const char* kRegionNames[5] = {"country", "area", "province", "city", "net"};

// The viewer context as the client's installation holds it: the region in the
// registry, the use time and the code page override in INI files.
struct Viewer {
  std::optional<std::string> region[5];
  std::optional<std::string> used;
  std::optional<std::string> codePage;
};

// The viewer context of the prefix the process runs in (before the temporary
// one replaces it): the region values that count, the use time of the family
// and the code page override, each as stored.
Viewer ReadOwnViewer(bool vod) {
  Viewer v;
  {
    CChannelStore scratch;
    if (RefreshViewerRegion(scratch)) {
      const ViewerRegion r = scratch.Viewer().Region();
      const std::string* fields[5] = {&r.country, &r.area, &r.province, &r.city, &r.net};
      for (int k = 0; k < 5; ++k) {
        if (!fields[k]->empty()) v.region[k] = *fields[k];
      }
    }
  }
  char buf[260];
  buf[0] = 0;
  if (plat::GetPrivateProfileStringA(vod ? "vstat" : "stat", "totalusedsec", "", buf, sizeof buf,
                                     kStatisticsFile) > 0) {
    v.used = buf;
  }
  buf[0] = 0;
  if (plat::GetPrivateProfileStringA("lang", "ACP", "", buf, sizeof buf, "Tesmora.ini") > 0) {
    v.codePage = buf;
  }
  return v;
}

bool WriteViewer(const Viewer& v, bool vod, std::string* error) {
  bool anyRegion = false;
  for (const auto& r : v.region) anyRegion = anyRegion || r.has_value();
  if (anyRegion) {
    plat::RegKey key;
    if (key.Create(kRegionKey) != ERROR_SUCCESS) {
      *error = "cannot write the registry of the temporary prefix";
      return false;
    }
    for (int k = 0; k < 5; ++k) {
      if (v.region[k] && key.SetString(kRegionNames[k], *v.region[k]) != ERROR_SUCCESS) {
        *error = "cannot write the registry of the temporary prefix";
        return false;
      }
    }
  }
  if (v.used && !plat::WritePrivateProfileString(vod ? "vstat" : "stat", "totalusedsec",
                                                 v.used->c_str(), kStatisticsFile)) {
    *error = "cannot write kivnetwork.ini in the temporary prefix";
    return false;
  }
  if (v.codePage &&
      !plat::WritePrivateProfileString("lang", "ACP", v.codePage->c_str(), "Tesmora.ini")) {
    *error = "cannot write Tesmora.ini in the temporary prefix";
    return false;
  }
  return true;
}

// Switches the diagnostic log on with its files in the current directory: the
// log switch is read from a configuration file beside a stand-in executable in
// the prefix, then the executable is placed in the current directory.
bool SwitchLogOn(const std::string& prefixDir, std::string* error) {
  const std::string exeInPrefix = plat::FromNativePath(prefixDir + "/kivlist");
  if (!plat::WritePrivateProfileString(
          "Debug", "open_channellist_log", "1",
          plat::FromNativePath(prefixDir + "/kivcdn_config.ini").c_str())) {
    *error = "cannot write the log switch into the temporary prefix";
    return false;
  }
  plat::SetExePathForTesting(exeInPrefix);
  ReadLogSwitch();
  std::error_code ec;
  std::string cwd = std::filesystem::current_path(ec).string();
  if (ec) {
    *error = "cannot determine the current directory: " + ec.message();
    return false;
  }
  plat::SetExePathForTesting(plat::FromNativePath(cwd + "/kivlist"));
  return true;
}

// The root's name and attributes, and the "Channel" elements directly under it.
void Describe(const char* text, size_t length, ListFacts* facts) {
  CXmlDoc doc;
  if (!doc.BorrowText(text, length) || !doc.FindElement()) return;
  facts->rootName = doc.TagName(doc.CurrentPosition());
  for (const char* name : {"expCyc", "minCyc", "idleCyc", "fixedTimeStamp", "varyTimeStamp", "ON",
                           "CN", "TimeGen", "TimeBJ"}) {
    const std::string value = doc.GetAttribute(name);
    if (!value.empty()) facts->rootAttributes.emplace_back(name, value);
  }
  if (!doc.EnterElement()) return;
  uint32_t n = 0;
  while (doc.FindElement("Channel")) ++n;
  facts->channels = n;
}

// "PATH: reason" for the terminal: the path as the command line gave it (control
// characters escaped), the reason (which may quote the list, code page 936)
// converted.
std::string ForPerson(const std::string& path, const std::string& reason) {
  return EscapeControls(path, 1252) + ": " + ForTerminal(reason, 936);
}

}  // namespace

const char kViewerOptionsHelp[] =
    "The options set the viewer's region (registry \"Zelvo.VORL\"), the use time\n"
    "(\"totalusedsec\" of kivnetwork.ini, section stat, or vstat with --vod) and the\n"
    "code page override (\"ACP\" of Tesmora.ini; default 936) in a temporary prefix;\n"
    "region values typed in the terminal's character set are converted to code\n"
    "page 936 (bytes that are no text in it are written as given).\n"
    "--vod composes the on-demand family (default: live).";

void AddListOptions(CLI::App* app, ListOptions* o, bool ownViewer) {
  app->add_option("--fixed", o->fixed, "the fixed list")->required()->type_name("F");
  app->add_option("--timevary", o->timeVary, "the time-varying list")->required()->type_name("T");
  app->add_option("--frequent", o->frequent, "the frequently-varying list")
      ->required()
      ->type_name("Q");
  app->add_flag("--vod", o->vod, "the on-demand family (default: live)");
  app->add_option("--codepage", o->codePage, "the code page override (default 936)")
      ->type_name("N")
      ->check(CLI::Range(1, 65535));
  for (int k = 0; k < 5; ++k) {
    app->add_option(std::string("--") + kRegionNames[k], o->region[k],
                    std::string("the viewer's ") + kRegionNames[k])
        ->type_name("X");
  }
  app->add_option("--used", o->used, "the viewer's use time (written as given)")
      ->type_name("SECONDS");
  app->add_option("--seed", o->seed,
                  "make the random pick of each group's published member repeatable: the same "
                  "seed and lists give the same picks")
      ->type_name("N");
  if (ownViewer) {
    app->add_flag("--own-viewer", o->ownViewer,
                  "start from this machine's own viewer context (region, use time, code page "
                  "override of the environment's prefix); the options above override it");
  }
}

bool ListSession::Open(const ListOptions& o, bool describe, std::string* error) {
  // A group's pick seeds the random numbers with the tick count; a clock that
  // stands at the seed gives every run the same picks. Nothing else offline
  // waits on the clock.
  if (o.seed) plat::UseManualClock(*o.seed);
  Viewer viewer;
  if (o.ownViewer) {
    viewer = ReadOwnViewer(o.vod);
    viewerSource_ = "this machine's own settings";
  } else {
    viewerSource_ = "the command line";
  }
  for (int k = 0; k < 5; ++k) {
    if (!o.region[k]) continue;
    // Area rules are code page 936 bytes: a value typed in the terminal's
    // character set is converted; bytes that are no text in it stay as given.
    viewer.region[k] = o.region[k];
    std::string converted;
    const bool ascii = std::all_of(o.region[k]->begin(), o.region[k]->end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii && plat::FromTerminalText(*o.region[k], 936, &converted)) {
      viewer.region[k] = converted;
    }
  }
  if (o.used) viewer.used = o.used;
  if (o.codePage) viewer.codePage = std::to_string(*o.codePage);
  textCodePage_ = o.codePage.value_or(936);

  if (!prefix_.Create(1252, error)) {
    *error = ForTerminal(*error, 1252);
    return false;
  }
  const std::string* paths[3] = {&o.fixed, &o.timeVary, &o.frequent};
  const ListKind kinds[3] = {ListKind::kFixed, ListKind::kTimeVary, ListKind::kFrequent};
  ListBuffer texts[3];
  for (int k = 0; k < 3; ++k) {
    facts_[k].path = *paths[k];
    if (!ReadInput(*paths[k], &texts[k], error)) {
      *error = ForPerson(*paths[k], *error);
      return false;
    }
  }
  if (!prefix_.SetCodePage(936)) {
    *error = "cannot prepare the temporary prefix";
    return false;
  }
  if (!WriteViewer(viewer, o.vod, error) || (o.log && !SwitchLogOn(prefix_.dir(), error))) {
    *error = ForTerminal(*error, 1252);
    return false;
  }

  // Start flags as the host passes them: file service, and the family.
  live_ = !o.vod;
  const uint16_t flags =
      static_cast<uint16_t>(kStartFileService | (o.vod ? kStartOnDemand : kStartLive));
  service_ = std::make_unique<COfflineService>(flags, 0);
  store_ = std::make_unique<CChannelStore>();
  for (int k = 0; k < 3; ++k) {
    facts_[k].task.idleCycle = 0;  // the file's own value only
    const std::string name = std::filesystem::path(*paths[k]).filename().string();
    if (describe) Describe(texts[k].data(), texts[k].size(), &facts_[k]);
    if (!ParseListText(*store_, facts_[k].task, kinds[k], texts[k].data(), name.c_str(), error)) {
      *error = ForPerson(*paths[k], *error);
      return false;
    }
    texts[k].Reset();
  }
  facts_[2].onlineTotal = store_->Figures().OnlineTotal();
  facts_[2].channelCount = store_->Figures().ChannelCount();
  return true;
}

}  // namespace kivlist
