#include "xml/xml_chars.h"

#include <array>

#include "platform/codepage.h"

namespace kivxml {
namespace {

using Classes = std::array<uint16_t, kClassEntries>;

void Add(Classes* c, const char* chars, XmlStopSet set) {
  for (const char* p = chars; *p != '\0'; ++p) (*c)[static_cast<uint8_t>(*p)] |= set;
}

Classes Build(const uint8_t* lead) {
  Classes c{};
  for (int b = 0; b < 256; ++b) {
    if (lead[b]) c[b] = kLeadByte;
  }
  Add(&c, " \t\n\r/>", kStopTagName);
  Add(&c, "<>", kStopText);
  Add(&c, ">", kStopGreater);
  Add(&c, " \t\n\r=/>\"'", kStopTagSpecial);
  Add(&c, "\"", kStopDoubleQuote);
  Add(&c, "'", kStopSingleQuote);
  Add(&c, "= \t\n\r>/?", kStopToken);
  Add(&c, " \t\n\r>", kStopValue);
  Add(&c, " \t\n\r<>=\\/?!", kStopFinderName);
  Add(&c, "<&>", kStopEscape);
  Add(&c, "<&>'\"", kStopEscapeAttr);
  // The lead bytes as ranges of consecutive values, for the block searches.
  uint16_t ranges = 0;
  for (int b = 0; b < 256;) {
    if (!lead[b]) {
      ++b;
      continue;
    }
    int last = b;
    while (last + 1 < 256 && lead[last + 1]) ++last;
    if (ranges < 2) c[kLeadRangeCount + 1 + ranges] = static_cast<uint16_t>(b | (last - b) << 8);
    ++ranges;
    b = last + 1;
  }
  // The block searches also take every byte below 0x80 for a character of
  // its own; a table with lead bytes there is searched byte by byte.
  bool asciiLead = false;
  for (int b = 0; b < 0x80; ++b) asciiLead = asciiLead || lead[b] != 0;
  c[kLeadRangeCount] = ranges > 2 || asciiLead ? kManyLeadRanges : ranges;
  for (size_t r = 0; r < 2; ++r) {
    const uint16_t range = c[kLeadRangeCount + 1 + r];
    for (size_t k = 0; k < 8; ++k) {
      c[kLeadRangeVectors + 16 * r + k] = static_cast<uint16_t>((range & 0xFF) * 0x101);
      c[kLeadRangeVectors + 16 * r + 8 + k] = static_cast<uint16_t>((range >> 8) * 0x101);
    }
  }
  return c;
}

struct Known {
  const uint8_t* lead;
  Classes classes;
};

}  // namespace

const uint16_t* XmlCharClasses(const uint8_t* lead) {
  // The lead-byte tables are static, one per kind of code page.
  static const Known known[] = {
      {plat::LeadByteTable(936), Build(plat::LeadByteTable(936))},
      {plat::LeadByteTable(932), Build(plat::LeadByteTable(932))},
      {plat::LeadByteTable(1252), Build(plat::LeadByteTable(1252))},
  };
  // Tables are matched by address, so an equal copy elsewhere in memory misses here.
  for (const Known& k : known) {
    if (k.lead == lead) return k.classes.data();
  }
  // One slot per thread: the returned pointer keeps its classes until this thread passes a
  // different unlisted table, which overwrites the array.
  thread_local Classes other;
  thread_local const uint8_t* otherLead = nullptr;
  if (otherLead != lead) {
    other = Build(lead);
    otherLead = lead;
  }
  return other.data();
}

}  // namespace kivxml
