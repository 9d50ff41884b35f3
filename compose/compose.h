// The composer: turns the store's current state into the one XML channel list
// the host receives through OnGet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CChannelStore;
class IHostEvents;

// What a composition is told by its caller (the service, or an offline tool).
struct ComposeContext {
  // The ANSI code page the list is for: root "Channels" for 936, else
  // "Channels<cp>". 0: the process's code page.
  uint32_t codePage = 0;
  // The live family (the statistics section "stat", the "LIVE" log texts);
  // else the on-demand family.
  bool live = false;
  // Receives OnGet when at least one channel was published; may be null.
  IHostEvents* events = nullptr;
};

// What one composition did, for callers that want more than the event (the
// offline tools, tests, benchmarks).
struct ComposeReport {
  bool wantText = false;   // in: hand the document text over in `text`
  size_t threads = 0;      // in: threads that write the text (0: as the list's length suggests)
  bool composed = false;   // out: false when the store was stopped
  size_t published = 0;    // out: "Channel" elements written
  size_t threadsUsed = 0;  // out: threads that wrote the text
  std::string text;        // out: the document text, when wanted
};

// Refreshes the viewer context, builds the list from every channel the
// visibility and group rules let through (each channel at most once), adds
// the list-wide figures, writes a diagnostic copy into the cache folder while
// the log is on, and fires OnGet at the context's events when at least one
// channel was published. Holds the store lock from the first channel to
// the end of OnGet. Does nothing once the store is stopped. The channels to
// publish are decided in one pass in ascending ID order; for a long list
// other threads meanwhile measure the channels and write each run of them
// as soon as it is decided, into one text that never moves (room for the
// longest list the store could give). A text the caller keeps is written
// once the list is decided, at its exact length.
void Compose(CChannelStore& store, const ComposeContext& context, ComposeReport* report = nullptr);
