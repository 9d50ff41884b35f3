// kivlist compose: parses a fixed, a time-varying and a frequently-varying
// list into one store and writes the composed channel list to standard
// output, byte for byte as the host would receive it with OnGet.
#include "compose/compose.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "channels/channel_store.h"
#include "channels/service_link.h"
#include "compose/viewer_context.h"
#include "diag/log.h"
#include "offline/offline_lists.h"
#include "offline/offline_prefix.h"
#include "offline/offline_service.h"
#include "platform/file.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/testing/path_overrides.h"
#include "tools/kivlist/command.h"

namespace {

constexpr char kAbout[] =
    "Parses the three list files (gzip or plain) in the order fixed, time-varying,\n"
    "frequently-varying and writes the composed channel list to standard output.\n"
    "The options set the viewer's region (registry \"Zelvo.VORL\"), the use time\n"
    "(\"totalusedsec\" of kivnetwork.ini, section stat, or vstat with --vod) and the\n"
    "code page override (\"ACP\" of Tesmora.ini; default 936) in a temporary prefix.\n"
    "--vod composes the on-demand family (default: live). --log writes the\n"
    "diagnostic logs into the current directory.\n"
    "\n"
    "Exit status: 0 at least one channel published, 3 none published (the list is\n"
    "still written), 1 a file cannot be read or parsed, 2 wrong usage.";

struct Options {
  std::string fixed, timeVary, frequent;
  bool vod = false;
  bool log = false;
  std::optional<unsigned> codePage;
  std::optional<std::string> used;
  std::optional<std::string> region[5];  // country, area, province, city, net
};

constexpr const char* kRegionNames[5] = {"country", "area", "province", "city", "net"};

void AddOptions(CLI::App* app, Options* o) {
  app->footer(kAbout);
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
  app->add_flag("--log", o->log, "write the diagnostic logs into the current directory");
}

// The viewer context and code page, written into the temporary prefix the way
// the client's installation writes them.
bool WriteViewerContext(const Options& o, std::string* error) {
  bool anyRegion = false;
  for (const auto& r : o.region) anyRegion = anyRegion || r.has_value();
  if (anyRegion) {
    plat::RegKey key;
    if (key.Create(kRegionKey) != ERROR_SUCCESS) {
      *error = "cannot write the registry of the temporary prefix";
      return false;
    }
    for (int k = 0; k < 5; ++k) {
      if (o.region[k] && key.SetString(kRegionNames[k], *o.region[k]) != ERROR_SUCCESS) {
        *error = "cannot write the registry of the temporary prefix";
        return false;
      }
    }
  }
  if (o.used && !plat::WritePrivateProfileString(o.vod ? "vstat" : "stat", "totalusedsec",
                                                 o.used->c_str(), kStatisticsFile)) {
    *error = "cannot write kivnetwork.ini in the temporary prefix";
    return false;
  }
  if (o.codePage && !plat::WritePrivateProfileString(
                        "lang", "ACP", std::to_string(*o.codePage).c_str(), "Tesmora.ini")) {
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

int RunCompose(const Options& o) {
  // Files are read while the prefix's code page is single-byte, so that their
  // paths pass unchanged; lists are parsed and composed under code page 936.
  COfflinePrefix prefix;
  std::string error;
  if (!prefix.Create(1252, &error)) {
    std::fprintf(stderr, "kivlist compose: %s\n", error.c_str());
    return 1;
  }
  struct Input {
    const std::string* path;
    ListKind kind;
    ListBuffer text;  // the reader's buffer, parsed in place and freed after the parse
  } inputs[] = {{&o.fixed, ListKind::kFixed, {}},
                {&o.timeVary, ListKind::kTimeVary, {}},
                {&o.frequent, ListKind::kFrequent, {}}};
  for (Input& in : inputs) {
    if (!ReadListBuffer(*in.path, &in.text, &error)) {
      std::fprintf(stderr, "kivlist compose: %s: %s\n", in.path->c_str(), error.c_str());
      return 1;
    }
  }
  if (!prefix.SetCodePage(936)) {
    std::fprintf(stderr, "kivlist compose: cannot prepare the temporary prefix\n");
    return 1;
  }
  if (!WriteViewerContext(o, &error) || (o.log && !SwitchLogOn(prefix.dir(), &error))) {
    std::fprintf(stderr, "kivlist compose: %s\n", error.c_str());
    return 1;
  }

  // Start flags as the host passes them: file service, and the family.
  const uint16_t flags = static_cast<uint16_t>(1 | (o.vod ? 8 : 4));
  COfflineService service(flags, 0);
  CChannelStore store(&service);
  for (Input& in : inputs) {
    ListTaskFields task;
    const std::string name = std::filesystem::path(*in.path).filename().string();
    if (!ParseListText(store, task, in.kind, in.text.data(), name.c_str(), &error)) {
      std::fprintf(stderr, "kivlist compose: %s: %s\n", in.path->c_str(), error.c_str());
      return 1;
    }
    in.text.Reset();
  }
  // The service's item waits for all three lists before it composes; offline
  // they are all parsed by now.
  ComposeReport report;
  report.wantText = true;
  Compose(store, &report);
  if (!report.composed) {
    std::fprintf(stderr, "kivlist compose: the list could not be composed\n");
    return 1;
  }
  if (std::fwrite(report.text.data(), 1, report.text.size(), stdout) != report.text.size() ||
      std::fflush(stdout) != 0) {
    std::fprintf(stderr, "kivlist compose: cannot write standard output\n");
    return 1;
  }
  return report.published > 0 ? 0 : 3;
}

kivlist::Registration reg("compose", "compose the channel list from three list files",
                          [](CLI::App* app) -> kivlist::RunFn {
                            auto o = std::make_shared<Options>();
                            AddOptions(app, o.get());
                            return [o] { return RunCompose(*o); };
                          });

}  // namespace
