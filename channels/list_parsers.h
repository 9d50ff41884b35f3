// The parsers of the three list files. Each takes the NUL-terminated,
// decompressed text of its file, merges it into the store and returns what
// the list's root gave in `task` (cycles when given, stamps as read); true
// when the document was read, false (store and task unchanged) when the text
// is not well-formed XML or has no "Channels" root. What the values mean for
// the next runs is the caller's to decide.
// `fileName` is the list file's name for the log lines (may be null).
#pragma once

#include <functional>

#include "channels/channel_store.h"
#include "channels/list_header.h"

// Fixed list: the full description and group of every channel. Notes each
// channel in the fixed channel set.
bool ParseFixedList(CChannelStore& store, ListTaskFields& task, const char* text,
                    const char* fileName = nullptr);

// Time-varying list: replaces the programmes of each channel it names.
bool ParseTimeVaryList(CChannelStore& store, ListTaskFields& task, const char* text,
                       const char* fileName = nullptr);
// The same for a text whose length the caller knows: `length` bytes, ending
// at the first NUL byte among them if there is one, as the text's C string
// would (no pass over the text just to find its end).
bool ParseTimeVaryList(CChannelStore& store, ListTaskFields& task, const char* text, size_t length,
                       const char* fileName = nullptr);

// Frequently-varying list: cycles, the version stamps of the two other lists
// (into task.lastFixedTimeStamp / lastVaryTimeStamp), list-wide figures, and
// per channel the figures, safe level, area limits and optional description
// updates. Notes each channel in the frequent channel set. `rootRead`, when
// given, is called once the root's values are in `task` and before the
// channels are read: the caller follows the stamps there (the frequent task
// queues the runs of the other lists or signals their ready events). The
// list-ready events are otherwise left to the caller.
bool ParseFrequentList(CChannelStore& store, ListTaskFields& task, const char* text,
                       const char* fileName = nullptr,
                       const std::function<void()>& rootRead = nullptr);
