// The common case of a list file decoded in one go: one or more whole gzip
// members and nothing after them, or data without the gzip magic. Everything
// else (damage, a CRC mismatch before another member, bytes after the last
// member, output past the limit) is declined and left to CGzipMemReader, so
// that the text is always the reader's, byte for byte.
#pragma once

#include <cstdint>

#include "fetch/list_buffer.h"

enum class WholeGzip {
  kDeclined,     // not the common case: decode with CGzipMemReader
  kDecoded,      // *text holds the reader's output (empty when it has none)
  kPassThrough,  // no gzip magic: the reader's output is the image itself
};

// Decodes `image` (`length` bytes) as CGzipMemReader(image, length, maxOutput)
// would, with the same zlib inflate, into one buffer sized from the stored
// length of the last member. *text is set only for kDecoded.
WholeGzip DecodeWholeGzip(const void* image, uint32_t length, uint32_t maxOutput, ListBuffer* text);
