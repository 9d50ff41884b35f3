// The steps of one composition, in their order: reading the viewer context,
// deciding what to publish, writing the text (the composer's own step, in
// compose.cpp) and ending it (the diagnostic copy, the log lines and OnGet).
// The reference composition of the tests (compose/testing/) runs the same
// steps with another writer.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "channels/channel_entry.h"
#include "compose/compose.h"

class CChannelStore;

// The declaration that starts the composed list.
inline constexpr char kListDeclaration[] = "<?xml version=\"1.0\" encoding=\"GB18030\" ?>";

// Reading: refreshes the viewer context (region and use time) into the store
// for the context's family, logs the start of the composition and returns the
// root element's name: "Channels" for code page 936, else "Channels<cp>".
std::string BeginComposition(CChannelStore& store, const ComposeContext& context);

// Deciding: which entries this composition publishes, in ascending channel ID
// order, logging the ones it does not. Group resolution changes the groups'
// selections and memberships, and every entry that is not published reads the
// use time afresh, which the entries after it are judged with, so this is one
// pass in map order. Caller holds the store lock. `positions`, when given,
// receives for each published entry its place in the map, or kElsewhere when
// it was published for another entry.
inline constexpr size_t kElsewhere = SIZE_MAX;
std::vector<const ChannelEntry*> DecidePublished(CChannelStore& store, bool live,
                                                 std::vector<size_t>* positions)
    REQUIRES(store.Lock());

// Receives the published entries one by one while the pass decides them, for
// a writer that starts on the text before the pass ends.
class PublishedSink {
 public:
  // The next published entry and its place in the map (or kElsewhere). May
  // throw std::bad_alloc, which ends the pass.
  virtual void Publish(const ChannelEntry* entry, size_t position) = 0;

 protected:
  ~PublishedSink() = default;
};
void DecidePublished(CChannelStore& store, bool live, PublishedSink& sink) REQUIRES(store.Lock());

// Ending: the diagnostic copy of the text into the cache folder while the log
// is on, the "done" line, the groups' log, and OnGet at the context's events
// when `published` is not 0. The store lock stays held until OnGet has
// returned.
void EndComposition(CChannelStore& store, const ComposeContext& context, const char* text,
                    size_t length, size_t published) REQUIRES(store.Lock());
