// What the three list parsers share: the "Channels" root of a list file and
// the refresh cycles it carries.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/crt.h"
#include "xml/xml_doc.h"

// Parses the text and moves to its "Channels" root; false when either fails.
// The document reads the caller's text in place: it lives for the parse
// only, and the caller's text outlives it.
inline bool OpenListRoot(CXmlDoc& doc, const char* text) {
  return doc.BorrowText(text) && doc.FindElement("Channels");
}

// A cycle of 0 (or an absent attribute) leaves the task's value as it was.
inline void SetCycleIfGiven(std::atomic<uint32_t>& field, uint32_t seconds) {
  if (seconds != 0) field.store(seconds, std::memory_order_relaxed);
}
