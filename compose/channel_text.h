// One published channel's "Channel" element as text, written straight into
// the composed list: first its exact length, then its bytes, both from the
// one description of the element in channel_text.cpp, so they always agree.
// The tests hold these bytes against the reference builders' (compose/testing/).
#pragma once

#include <cstddef>

#include "channels/channel_entry.h"
#include "compose/value_escaper.h"

// Bytes of the channel's element, from "<Channel>" to "</Channel>" CR LF.
size_t ChannelTextLength(const ChannelEntry& entry, const ValueEscaper& escaper);

// Writes the element at `out` (exactly ChannelTextLength bytes); returns its
// end.
char* WriteChannelText(char* out, const ChannelEntry& entry, const ValueEscaper& escaper);
