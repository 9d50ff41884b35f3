// Test helpers: a compact picture of a document's element tree and a check of
// the invariants that the records must keep after a parse or an edit.
#pragma once

#include <cstdint>
#include <string>

#include "xml/xml_doc.h"

namespace kivtest {

// "a(b,c!)" : tag names by the finders' reading, children in parentheses,
// '!' after an unended element. Iterative, so deep trees are fine.
inline std::string Tree(const CXmlDoc& doc) {
  std::string out;
  const XmlElement* root = doc.Record(0);
  if (root == nullptr) return out;
  uint32_t x = root->firstChild;
  while (x != 0) {
    const XmlElement* e = doc.Record(x);
    out += doc.TagName(x);
    if (e->flags & XmlElement::kUnended) out += '!';
    if (e->firstChild != 0) {
      out += '(';
      x = e->firstChild;
      continue;
    }
    while (x != 0 && doc.Record(x)->nextSibling == 0) {
      x = doc.Record(x)->parent;
      if (x != 0) out += ')';
    }
    if (x != 0) {
      out += ',';
      x = doc.Record(x)->nextSibling;
    }
  }
  return out;
}

// Empty when every record is consistent with the text and the links;
// otherwise a description of the first fault.
inline std::string CheckInvariants(const CXmlDoc& doc) {
  const XmlElement* d = doc.Record(0);
  if (d == nullptr) return "no document record";
  if (d->length != doc.DocLength()) return "document length differs from the text";
  const std::string text(doc.DocText(), doc.DocLength());
  uint32_t x = d->firstChild;
  uint32_t lastEnd = 0;  // end of the previous element at the same or an outer level
  while (x != 0) {
    const XmlElement* e = doc.Record(x);
    if (e == nullptr) return "link past the records in use";
    const std::string where = " at record " + std::to_string(x);
    const XmlElement* p = doc.Record(e->parent);
    if (e->start < lastEnd) return "element overlaps its predecessor" + where;
    if (e->start + static_cast<uint64_t>(e->length) > text.size()) return "past the text" + where;
    if (e->parent != 0 && (e->start < p->start || e->start + e->length > p->start + p->length)) {
      return "outside its parent" + where;
    }
    if (text[e->start] != '<') return "start is not '<'" + where;
    if (e->StartTagLength() == 0 || text[e->start + e->StartTagLength() - 1] != '>') {
      return "start tag does not end with '>'" + where;
    }
    if (e->EndTagLength() != 0) {
      const size_t endTag = e->start + e->length - e->EndTagLength();
      if (text.compare(endTag, 2, "</") != 0 || text[e->start + e->length - 1] != '>') {
        return "end tag misplaced" + where;
      }
    } else if (e->length != e->StartTagLength()) {
      return "length without end tag" + where;
    }
    const XmlElement* first = doc.Record(p->firstChild);
    if (e->nextSibling == 0 && first->prevSibling != x) return "last child not linked" + where;
    if (e->nextSibling != 0 && doc.Record(e->nextSibling)->prevSibling != x) {
      return "previous sibling link broken" + where;
    }
    if (e->firstChild != 0) {
      lastEnd = e->start + e->StartTagLength();
      x = e->firstChild;
      continue;
    }
    lastEnd = e->start + e->length;
    while (x != 0 && doc.Record(x)->nextSibling == 0) {
      x = doc.Record(x)->parent;
      if (x != 0) lastEnd = doc.Record(x)->start + doc.Record(x)->length;
    }
    if (x != 0) x = doc.Record(x)->nextSibling;
  }
  return std::string();
}

}  // namespace kivtest
