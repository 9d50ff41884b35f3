// Arbitrary bytes through CXmlDoc: parse, a walk over every element reading
// attributes and text, then edits. After each step the element records must
// describe the text exactly, and values written must read back unchanged.
//
// Input layout: the first byte chooses where the edits go; the rest is the
// document text, and its last bytes double as the values written.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "platform/testing/temp_prefix.h"
#include "xml/testing/open_tag_stack_depth.h"
#include "xml/testing/xml_doc_limits.h"
#include "xml/xml_attribute.h"
#include "xml/xml_chars.h"
#include "xml/xml_decode.h"
#include "xml/xml_doc.h"
#include "xml/xml_open_tag_stack.h"
#include "xml/xml_test_support.h"

namespace {

void Check(const CXmlDoc& doc, const char* step) {
  const std::string fault = kivtest::CheckInvariants(doc);
  if (!fault.empty()) {
    std::fprintf(stderr, "%s: %s\n", step, fault.c_str());
    std::abort();
  }
}

void Expect(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
  }
}

// Visits every element in document order without recursion.
size_t Walk(CXmlDoc& doc) {
  size_t seen = 0;
  for (;;) {
    if (doc.FindElement()) {
      ++seen;
      doc.GetAttribute("a");
      doc.GetAttribute("ID");
      doc.GetAttribute("x[1]");
      doc.GetElementText();
      doc.EnterElement();
    } else if (!doc.LeaveElement()) {
      return seen;
    }
  }
}

// The one-pass attribute reader against the attribute list and its search,
// on every element's start tag as the document bounds it, and on the whole
// input read as one tag.
void CompareAttributeReads(const CXmlDoc& doc) {
  static const std::string_view names[] = {"a", "ID", "x[1]", "b", "a=", "ID ", "name", ""};
  const uint16_t* cls = kivxml::XmlCharClasses(plat::LeadByteTable(936));
  const auto* t = reinterpret_cast<const uint8_t*>(doc.DocText());
  auto compare = [&](uint32_t start, uint32_t end) {
    XmlAttributeList list;
    ListXmlAttributes(t, end, cls, start, &list);
    XmlValueSpan spans[std::size(names)];
    FindXmlAttributes(t, end, cls, start, names, std::size(names), spans);
    for (size_t k = 0; k < std::size(names); ++k) {
      const XmlAttributeEntry* e = list.Find(t, names[k].data(), names[k].size());
      Expect(spans[k].found == (e != nullptr), "the one-pass read finds another attribute");
      if (e == nullptr) continue;
      Expect(spans[k].begin == (e->hasValue ? e->valueStart : e->nameStart) &&
                 spans[k].end == (e->hasValue ? e->valueEnd : e->nameEnd),
             "the one-pass read gives another value");
    }
  };
  for (uint32_t i = 1; i < doc.NextFree(); ++i) {
    const XmlElement* e = doc.Record(i);
    const uint32_t end = e->start + e->StartTagLength();
    compare(e->start, end);
    // The document's own read (by the plain form where the scan found it).
    XmlAttributeList list;
    ListXmlAttributes(t, end, cls, e->start, &list);
    const XmlTagValues v = doc.ReadAttributesAt(
        i, {names[0], names[1], names[2], names[3], names[4], names[5], names[6], names[7]});
    for (size_t k = 0; k < std::size(names); ++k) {
      const XmlAttributeEntry* a = list.Find(t, names[k].data(), names[k].size());
      Expect(v.Has(k) == (a != nullptr), "the document's read finds another attribute");
      std::string expected;
      if (a != nullptr) {
        const uint32_t b = a->hasValue ? a->valueStart : a->nameStart;
        DecodeXmlValue(t + b, (a->hasValue ? a->valueEnd : a->nameEnd) - b,
                       plat::LeadByteTable(936), &expected);
      }
      Expect(v.String(k) == expected, "the document's read gives another value");
    }
  }
  compare(0, static_cast<uint32_t>(doc.DocLength()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kivtest::TempPrefix prefix(936);
  if (size == 0) return 0;
  const uint8_t choice = data[0];
  const char* text = reinterpret_cast<const char*>(data + 1);
  const size_t length = size - 1;

  CXmlDoc doc;
  const bool ok = doc.SetText(text, length);
  Check(doc, "parse");
  const size_t elements = Walk(doc);
  Expect(elements + 1 == doc.NextFree(), "an element is not reachable from the root");
  CompareAttributeReads(doc);

  // The end-tag index against the search from the top of the stack.
  {
    CXmlDoc indexed, linear;
    SetOpenTagIndexDepthForTesting(0);
    indexed.SetText(text, length);
    SetOpenTagIndexDepthForTesting(SIZE_MAX);
    linear.SetText(text, length);
    SetOpenTagIndexDepthForTesting(64);
    Expect(kivtest::Tree(indexed) == kivtest::Tree(doc), "the index closes other elements");
    Expect(kivtest::Tree(linear) == kivtest::Tree(doc), "the search closes other elements");
    Expect(std::strcmp(indexed.ErrorText(), linear.ErrorText()) == 0,
           "the index reports another error");
  }

  // Past a small element limit: a complete document of the elements before it.
  {
    CXmlDoc limited;
    XmlDocLimits::SetElementLimit(limited, choice & 15);
    limited.SetText(text, length);
    Check(limited, "limited parse");
    Expect(limited.NextFree() <= static_cast<uint32_t>(choice & 15) + 1u, "limit exceeded");
  }

  // The child finder over the root's children.
  doc.SetText(text, length);
  while (doc.FindChildElement()) doc.GetChildAttribute("b");

  // A value made of the input's last bytes (up to the first zero byte).
  std::string value(text + (length > 12 ? length - 12 : 0), length > 12 ? 12 : length);
  value = value.c_str();

  // Edits at a position picked by the first byte.
  doc.SetText(text, length);
  for (int k = 0; k < (choice & 7); ++k) {
    if (!doc.FindElement()) break;
    if (choice & 8) doc.EnterElement();
  }
  // An attribute of an element as the text has it, and an element named by
  // the input: refused, or the text still parses to the records' tree (below).
  if (doc.SetAttribute(doc.CurrentPosition(), "z", value.c_str())) {
    Check(doc, "attribute of a parsed element");
  }
  if ((choice & 32) && doc.AddChildElement(value.c_str(), nullptr)) {
    Check(doc, "element named by the input");
    doc.EnterElement();
    doc.LeaveElement();
  }
  if (doc.AddChildElement("n", value.c_str())) {
    Check(doc, "add child");
    Expect(doc.SetChildAttribute("v", value.c_str()), "attribute not set");
    Check(doc, "set attribute");
    Expect(doc.GetChildAttribute("v") == value, "attribute does not read back");
    Expect(doc.SetChildAttribute("v", 42), "attribute not replaced");
    Expect(doc.GetChildAttribute("v") == "42", "replaced attribute does not read back");
    Check(doc, "replace attribute");
    if (doc.EnterElement()) Expect(doc.GetElementText() == value, "text does not read back");
    doc.LeaveElement();
  }
  const bool besideRoot = (choice & 16) != 0 && doc.ParentPosition() == 0;
  if (choice & 16) {
    doc.AddElement("m", value.c_str());
    Check(doc, "add element");
    doc.AddChildElement("p");
    Check(doc, "add empty child");
    doc.AddChildElement("q", "1");
    Check(doc, "add second child");
  }

  CompareAttributeReads(doc);

  // The edited text parses to the same tree as the records describe, when
  // the input was one well-formed tree and nothing was added beside it.
  if (ok && !besideRoot) {
    CXmlDoc again;
    Expect(again.SetText(doc.DocText(), doc.DocLength()), "edited document no longer well-formed");
    Expect(kivtest::Tree(again) == kivtest::Tree(doc), "edited document parses differently");
  }
  return 0;
}
