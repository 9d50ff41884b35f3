/*
 * Turns a lead-byte table into 256 bit masks for the scanning loops and keeps the results, so that
 * repeated calls with one table need no rebuild.
 */
#include "xml/xml_chars.h"

#include <array>

#include "platform/codepage.h"

namespace kivxml {
namespace {

using Classes = std::array<uint16_t, 256>;

void Add(Classes* c, const char* chars, XmlStopSet set) {
  for (const char* p = chars; *p != '\0'; ++p) (*c)[static_cast<uint8_t>(*p)] |= set;
}

// Sets overlap, so a byte gathers bits: '"' ends as 0x10 | 0x20 | 0x800 = 0x830.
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
