// The three list files and the viewer context of compose, explain and report:
// their common options, and a temporary prefix holding the viewer context in
// which the lists are parsed into one store as the service parses them.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "channels/channel_store.h"
#include "channels/list_header.h"
#include "compose/compose.h"
#include "offline/offline_prefix.h"
#include "offline/offline_service.h"

namespace kivlist {

struct ListOptions {
  std::string fixed, timeVary, frequent;
  bool vod = false;
  bool log = false;
  bool ownViewer = false;  // the viewer context of the environment's own prefix
  std::optional<unsigned> codePage;
  std::optional<std::string> used;
  std::optional<std::string> region[5];  // country, area, province, city, net
  std::optional<uint32_t> seed;          // repeatable group picks
};

// The options of the three files and of the viewer context. `ownViewer`
// offers --own-viewer (explain and report). The help text of the viewer
// options is the same for every command.
void AddListOptions(CLI::App* app, ListOptions* options, bool ownViewer);
extern const char kViewerOptionsHelp[];

// What one list file carried besides its channels.
struct ListFacts {
  std::string path;                            // as named on the command line
  uint32_t channels = 0;                       // "Channel" elements under the root
  ListTaskFields task;                         // cycles and, for the frequent list, its time stamps
  uint32_t onlineTotal = 0, channelCount = 0;  // "ON" and "CN" of the frequent list
  // The root element's name and attributes as written (cycles, time stamps,
  // "TimeGen" and the rest), code page 936 bytes.
  std::string rootName;
  std::vector<std::pair<std::string, std::string>> rootAttributes;
};

class ListSession {
 public:
  ListSession() = default;
  ListSession(const ListSession&) = delete;
  ListSession& operator=(const ListSession&) = delete;

  // Reads the files (while the prefix's code page is single-byte, so that
  // their paths pass unchanged), writes the viewer context into a temporary
  // prefix of code page 936 and parses the lists in the order fixed,
  // time-varying, frequently-varying. False with the reason in *error, ready
  // for the terminal (the file's path as given, the reason converted). `describe` fills
  // ListFacts::channels and the root's name and attributes.
  bool Open(const ListOptions& options, bool describe, std::string* error);

  CChannelStore& store() { return *store_; }
  // Fixed, time-varying, frequently-varying.
  const ListFacts& facts(int k) const { return facts_[k]; }
  bool live() const { return live_; }
  // What a composition of these lists is given: code page, family, events.
  ComposeContext context() { return {service_->GetCodePage(), live_, service_.get()}; }
  // The code page of the lists' texts, for showing them: the code page
  // override given (the "_en" lists are code page 1252), else 936.
  uint32_t textCodePage() const { return textCodePage_; }
  // Where the viewer context came from, for a person ("the command line" or the
  // environment's prefix).
  const std::string& viewerSource() const { return viewerSource_; }

 private:
  COfflinePrefix prefix_;
  std::unique_ptr<COfflineService> service_;
  std::unique_ptr<CChannelStore> store_;
  ListFacts facts_[3];
  bool live_ = true;
  uint32_t textCodePage_ = 936;
  std::string viewerSource_;
};

}  // namespace kivlist
