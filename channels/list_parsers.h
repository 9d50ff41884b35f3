// The parsers of the three list files. Each takes the NUL-terminated,
// decompressed text of its file, merges it into the store and sets its
// task's fields; true when the document was read, false (store and task
// unchanged) when the text is not well-formed XML or has no "Channels" root.
// `fileName` is the list file's name for the log lines (may be null).
#pragma once

#include "channels/channel_store.h"
#include "channels/service_link.h"

// Fixed list: the full description and group of every channel. Notes each
// channel in the fixed channel set.
bool ParseFixedList(CChannelStore& store, ListTaskFields& task, const char* text,
                    const char* fileName = nullptr);

// Time-varying list: replaces the programmes of each channel it names.
bool ParseTimeVaryList(CChannelStore& store, ListTaskFields& task, const char* text,
                       const char* fileName = nullptr);

// Frequently-varying list: cycles, version stamps (queues a run of the fixed
// / time-varying task through store.Service() when a stamp changed, else
// signals that list's ready event), list-wide figures, and per channel the
// figures, safe level, area limits and optional description updates. Notes
// each channel in the frequent channel set. The frequent-ready event is left
// to the caller.
bool ParseFrequentList(CChannelStore& store, ListTaskFields& task, const char* text,
                       const char* fileName = nullptr);
