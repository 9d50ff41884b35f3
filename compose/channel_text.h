// One published channel's "Channel" element as text, written straight into
// the composed list: first its exact length, then its bytes, both from the
// one description of the element in channel_text.cpp, so they always agree.
// The tests hold these bytes against the reference builders' (compose/testing/).
#pragma once

#include <cstddef>
#include <cstdint>

#include "channels/channel_entry.h"
#include "compose/value_escaper.h"

// What measuring an element learnt: its length, and which of its text values
// are written as they stand (one bit per value, see channel_text.cpp), so
// that writing it need not look at them again.
struct ChannelText {
  size_t bytes = 0;
  uint32_t asItStands = 0;
};

// Bytes of the channel's element, from "<Channel>" to "</Channel>" CR LF.
size_t ChannelTextLength(const ChannelEntry& entry, const ValueEscaper& escaper);
// The same, with the values that stand as they are.
ChannelText MeasureChannelText(const ChannelEntry& entry, const ValueEscaper& escaper);

// Writes the element at `out` (exactly ChannelTextLength bytes); returns its
// end.
char* WriteChannelText(char* out, const ChannelEntry& entry, const ValueEscaper& escaper);
// The same, with what MeasureChannelText found for the entry (unchanged
// since): the values that stand as they are are copied without another
// look, the others escaped at once.
char* WriteChannelText(char* out, const ChannelEntry& entry, const ValueEscaper& escaper,
                       const ChannelText& measured);
