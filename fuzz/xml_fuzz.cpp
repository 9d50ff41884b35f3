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
#include <string>

#include "platform/testing/temp_prefix.h"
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

  // The end-tag index against the search from the top of the stack.
  {
    CXmlDoc indexed, linear;
    XmlOpenTagStack::SetIndexDepthForTesting(0);
    indexed.SetText(text, length);
    XmlOpenTagStack::SetIndexDepthForTesting(SIZE_MAX);
    linear.SetText(text, length);
    XmlOpenTagStack::SetIndexDepthForTesting(64);
    Expect(kivtest::Tree(indexed) == kivtest::Tree(doc), "the index closes other elements");
    Expect(kivtest::Tree(linear) == kivtest::Tree(doc), "the search closes other elements");
    Expect(std::strcmp(indexed.ErrorText(), linear.ErrorText()) == 0,
           "the index reports another error");
  }

  // Past a small element limit: a complete document of the elements before it.
  {
    CXmlDoc limited;
    limited.SetElementLimitForTesting(choice & 15);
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

  // The edited text parses to the same tree as the records describe, when
  // the input was one well-formed tree and nothing was added beside it.
  if (ok && !besideRoot) {
    CXmlDoc again;
    Expect(again.SetText(doc.DocText(), doc.DocLength()), "edited document no longer well-formed");
    Expect(kivtest::Tree(again) == kivtest::Tree(doc), "edited document parses differently");
  }
  return 0;
}
