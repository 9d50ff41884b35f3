// Test hook of CXmlDoc: a lower element limit (XmlElementTable::kMaxElements)
// for one document, for tests of what happens past it.
#pragma once

#include <cstdint>

#include "xml/xml_doc.h"

struct XmlDocLimits {
  static void SetElementLimit(CXmlDoc& doc, uint32_t limit) { doc.elementLimit_ = limit; }
};
