// CXmlDoc: adding elements and setting attributes. Every edit is one
// replacement in the text followed by a walk over the records after the edit
// point; appending at the end of the last element only walks its ancestors.
#include <cstring>
#include <new>

#include "xml/xml_attribute.h"
#include "xml/xml_chars.h"
#include "xml/xml_decode.h"
#include "xml/xml_doc.h"
#include "xml/xml_node_scanner.h"

namespace {

constexpr char kLineEnd[] = "\r\n";

// `value` in decimal, as "%d" writes it.
const char* FormatInt(int value, char (&buf)[16]) {
  char* p = buf + sizeof buf;
  *--p = '\0';
  uint32_t u = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    *--p = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (value < 0) *--p = '-';
  return p;
}

// A name that reads back as one name token: no delimiter of the tokens and
// no double-byte character that could join what follows it.
// A name that an element can be written with: the parser must read it back
// whole, so it starts with a character that opens a start tag, holds none of
// " \t\n\r/>" (which would end the name inside the tag, leaving the rest to
// be read as attributes, where "='" opens a quoted value) and does not end in
// half a double-byte character (whose lead byte would join the '>' or "/>").
bool IsElementName(const char* name, size_t nameLength, const uint16_t* cls) {
  const auto* p = reinterpret_cast<const uint8_t*>(name);
  const uint8_t first = p[0];
  if (!((first >= 'A' && first <= 'Z') || first == '_' || first == ':' || first >= 0x61)) {
    return false;
  }
  size_t i = 0;
  while (i < nameLength) {
    const uint16_t c = cls[p[i]];
    if (c & kivxml::kLeadByte) {
      if (i + 1 >= nameLength) return false;
      i += 2;
      continue;
    }
    if (c & kivxml::kStopTagName) return false;
    ++i;
  }
  return true;
}

bool IsPlainName(const char* name, size_t nameLength, const uint16_t* cls) {
  constexpr uint16_t kNotPlain =
      kivxml::kStopToken | kivxml::kStopDoubleQuote | kivxml::kStopSingleQuote | kivxml::kLeadByte;
  for (size_t i = 0; i < nameLength; ++i) {
    if (cls[static_cast<uint8_t>(name[i])] & kNotPlain) return false;
  }
  return true;
}

}  // namespace

bool CXmlDoc::AddElement(const char* name, const char* value) {
  const uint32_t added = AddUnder(parent_, current_, name, value);
  if (added == 0) return false;
  current_ = added;
  child_ = 0;
  return true;
}

bool CXmlDoc::AddChildElement(const char* name, const char* value) {
  if (current_ == 0) return false;
  const uint32_t added = AddUnder(current_, child_, name, value);
  if (added == 0) return false;
  child_ = added;
  return true;
}

bool CXmlDoc::AddChildElement(const char* name, int value) {
  char buf[16];
  return AddChildElement(name, FormatInt(value, buf));
}

bool CXmlDoc::SetChildAttribute(const char* name, const char* value) {
  return SetAttribute(child_, name, value);
}

bool CXmlDoc::SetChildAttribute(const char* name, int value) {
  char buf[16];
  return SetAttribute(child_, name, FormatInt(value, buf));
}

// The element AddUnder writes: its name, its value and the lengths of its
// tags and of the whole element.
struct CXmlDoc::NewElement {
  const char* name;
  size_t nameLength;
  const char* value;  // null: written empty, as "<name/>"
  size_t valueLength;
  bool plainValue;  // the value is copied as it stands
  uint32_t startTag;
  uint32_t endTag;
  size_t length;
};

// Where AddUnder writes the element, and what a parent without content needs
// around it.
struct CXmlDoc::InsertPlace {
  uint32_t offset = 0;
  uint32_t removed = 0;  // the '/' of a parent's "/>"
  const char* prefix = "";
  size_t prefixLength = 0;
  bool rewrite = false;     // the parent gets an end tag after the element
  uint32_t parentName = 0;  // bytes of the parent's name written after the element
  uint32_t parentNameAt = 0;
  uint32_t parentStartTag = 0;  // the parent's start tag after the edit
  uint32_t newStart = 0;        // the element's start in the new text
  size_t insertedLength = 0;
};

uint32_t CXmlDoc::AddUnder(uint32_t parent, uint32_t after, const char* name, const char* value) {
  if (table_.Capacity() == 0 || name == nullptr || *name == '\0') return 0;
  attributesOf_ = 0;
  NewElement element;
  if (!MeasureNewElement(name, value, &element)) return 0;
  InsertPlace place;
  if (!FindInsertPlace(parent, after, element, &place)) return 0;

  uint32_t index;
  if (!TakeRecord(&index)) return 0;
  ClearPlain(index);
  if (place.rewrite) ClearPlain(parent);  // its start tag changes
  char* w = text_.OpenGap(place.offset, place.removed, place.insertedLength);
  if (w == nullptr) {
    --nextFree_;
    return 0;
  }
  WriteNewElement(w, element, place);
  RecordNewElement(index, parent, after, element, place);
  CacheNewElementAttributes(index, element, place.newStart);
  return index;
}

// The new element's shape, or false when it cannot be written: a name the
// parser would not read back whole, or tags or text beyond their limits.
bool CXmlDoc::MeasureNewElement(const char* name, const char* value, NewElement* e) const {
  e->name = name;
  e->nameLength = std::strlen(name);
  if (!IsElementName(name, e->nameLength, cls_)) return false;
  const bool withValue = value != nullptr && *value != '\0';
  e->value = withValue ? value : nullptr;
  e->valueLength = withValue ? std::strlen(value) : 0;
  size_t escapedLength = 0;
  e->plainValue = false;
  if (withValue) {
    if (e->nameLength + 3 > XmlElement::kMaxEndTag) return false;
    e->startTag = static_cast<uint32_t>(e->nameLength + 2);
    e->endTag = static_cast<uint32_t>(e->nameLength + 3);
    e->plainValue = PlainXmlPrefix(value, e->valueLength, cls_, false) == e->valueLength;
    escapedLength =
        e->plainValue ? e->valueLength : EscapedXmlLength(value, e->valueLength, cls_, false);
  } else {
    if (e->nameLength + 3 > XmlElement::kMaxStartTag) return false;
    e->startTag = static_cast<uint32_t>(e->nameLength + 3);
    e->endTag = 0;
  }
  e->length = e->startTag + escapedLength + e->endTag;
  return e->length <= XmlText::kMaxLength;
}

// Where the element goes: after `after`, or as the last child of `parent`
// (of the document when 0). False when the edit would pass a limit.
bool CXmlDoc::FindInsertPlace(uint32_t parent, uint32_t after, const NewElement& e,
                              InsertPlace* place) const {
  const XmlElement* p = parent != 0 ? &table_[parent] : nullptr;
  const bool unended = p != nullptr && (p->flags & XmlElement::kUnended) != 0;
  const bool emptyTag = p != nullptr && !unended && p->EndTagLength() == 0;
  const bool emptyPair = p != nullptr && p->firstChild == 0 && p->EndTagLength() != 0 &&
                         p->length == p->StartTagLength() + p->EndTagLength();
  if (after == 0 && (unended || emptyTag)) {
    if (!PlaceInContentlessParent(parent, unended, place)) return false;
  } else if (after == 0 && emptyPair) {
    place->offset = p->start + p->StartTagLength();
    place->prefix = kLineEnd;
    place->prefixLength = 2;
  } else {
    place->offset = OffsetAfter(parent, after);
  }
  place->newStart = place->offset + static_cast<uint32_t>(place->prefixLength);
  place->insertedLength =
      place->prefixLength + e.length + 2 + (place->rewrite ? 2 + place->parentName : 0);
  return place->insertedLength <= XmlText::kMaxLength;
}

// <p/> or a bare <p>: becomes <p> CR LF, the element, CR LF, </p>, the
// parent's own '>' closing the new end tag.
bool CXmlDoc::PlaceInContentlessParent(uint32_t parent, bool unended, InsertPlace* place) const {
  const XmlElement& p = table_[parent];
  place->parentNameAt = p.start + 1;
  place->parentName = StartTagNameEnd(parent) - place->parentNameAt;
  if (place->parentName + 3 > XmlElement::kMaxEndTag) return false;
  if (unended) {
    place->offset = p.start + p.StartTagLength() - 1;  // before its '>'
    place->parentStartTag = p.StartTagLength();
  } else {
    place->offset = p.start + p.StartTagLength() - 2;  // its '/'
    place->removed = 1;
    place->parentStartTag = p.StartTagLength() - 1;
  }
  place->prefix = ">\r\n";
  place->prefixLength = 3;
  place->rewrite = true;
  return true;
}

// The end of `after`, or before the end tag of `parent` (the end of the text
// when 0), moved over white space that runs to the next tag or to the end.
uint32_t CXmlDoc::OffsetAfter(uint32_t parent, uint32_t after) const {
  const uint8_t* t = text_.Bytes();
  const uint32_t n = text_.Length();
  uint32_t offset;
  if (after != 0) {
    offset = table_[after].start + table_[after].length;
  } else if (parent != 0) {
    const XmlElement& p = table_[parent];
    offset = p.start + p.length - p.EndTagLength();
  } else {
    offset = n;
  }
  uint32_t j = offset;
  while (j < n && kivxml::IsSpace(t[j])) ++j;
  return j == n || t[j] == '<' ? j : offset;
}

// Fills the gap the text opened: the prefix, the element, CR LF and, for a
// parent without content, the parent's new end tag.
void CXmlDoc::WriteNewElement(char* w, const NewElement& e, const InsertPlace& place) {
  std::memcpy(w, place.prefix, place.prefixLength);
  w += place.prefixLength;
  *w++ = '<';
  std::memcpy(w, e.name, e.nameLength);
  w += e.nameLength;
  if (e.value != nullptr) {
    *w++ = '>';
    if (e.plainValue) {
      std::memcpy(w, e.value, e.valueLength);
      w += e.valueLength;
    } else {
      w = WriteEscapedXml(e.value, e.valueLength, cls_, false, w);
    }
    *w++ = '<';
    *w++ = '/';
    std::memcpy(w, e.name, e.nameLength);
    w += e.nameLength;
    *w++ = '>';
  } else {
    *w++ = '/';
    *w++ = '>';
  }
  *w++ = '\r';
  *w++ = '\n';
  if (place.rewrite) {
    *w++ = '<';
    *w++ = '/';
    // The parent's name lies before the gap, where the text did not move.
    std::memcpy(w, text_.Data() + place.parentNameAt, place.parentName);
  }
}

// The new element's record, linked into the tree, and the records the edit
// moved or grew.
void CXmlDoc::RecordNewElement(uint32_t index, uint32_t parent, uint32_t after, const NewElement& e,
                               const InsertPlace& place) {
  XmlElement& r = table_[index];
  r.start = place.newStart;
  r.length = static_cast<uint32_t>(e.length);
  r.SetTagLengths(e.startTag, e.endTag);
  r.flags = 0;
  r.parent = parent;
  r.firstChild = 0;
  if (after != 0) {
    LinkAfter(after, index);
  } else {
    LinkLastChild(parent, index);
  }
  if (place.rewrite) {
    XmlElement& pe = table_[parent];
    pe.SetTagLengths(place.parentStartTag, place.parentName + 3);
    pe.flags &= ~XmlElement::kUnended;
  }
  Shift(index, static_cast<uint32_t>(place.insertedLength) - place.removed, false);
}

// The new element's start tag holds its name alone: its attribute list is
// known without reading it.
void CXmlDoc::CacheNewElementAttributes(uint32_t index, const NewElement& e, uint32_t newStart) {
  attributes_.entries.clear();
  attributes_.closed = true;
  attributes_.lastIsEmptyValue = false;
  attributes_.insertAt = newStart + 1 + static_cast<uint32_t>(e.nameLength);
  attributesOf_ = IsPlainName(e.name, e.nameLength, cls_) ? index : 0;
}

// The attribute list of the start tag at `position`, read once and kept
// until the text changes. May throw std::bad_alloc.
XmlAttributeList& CXmlDoc::AttributesOf(uint32_t position) {
  if (attributesOf_ != position) {
    attributesOf_ = 0;
    // Tokens never run past the start tag's recorded end: a quote that the
    // parser took for an ordinary character must not pull in later tags.
    const XmlElement& e = table_[position];
    ListXmlAttributes(text_.Bytes(), e.start + e.StartTagLength(), cls_, e.start, &attributes_);
    attributesOf_ = position;
  }
  return attributes_;
}

bool CXmlDoc::SetAttribute(uint32_t position, const char* name, const char* value) {
  if (position == 0 || Record(position) == nullptr || name == nullptr || *name == '\0') {
    return false;
  }
  if (value == nullptr) value = "";
  try {
    const size_t nameLength = std::strlen(name);
    XmlAttributeList& list = AttributesOf(position);
    const XmlAttributeEntry* found = list.Find(text_.Bytes(), name, nameLength);
    uint32_t offset, removed = 0;
    size_t prefixLength;  // before the quoted value: nothing, "=" or " name="
    if (found != nullptr && found->hasValue) {
      offset = found->tokenStart;
      removed = found->tokenEnd - found->tokenStart;
      prefixLength = 0;
    } else if (found != nullptr) {
      // A name without a value gets one.
      offset = found->nameEnd;
      prefixLength = 1;
    } else {
      if (!list.closed) return false;
      offset = list.insertAt;
      prefixLength = nameLength + 2;
    }
    const size_t valueLength = std::strlen(value);
    const bool plainValue = PlainXmlPrefix(value, valueLength, cls_, true) == valueLength;
    const size_t inserted =
        prefixLength + 2 +
        (plainValue ? valueLength : EscapedXmlLength(value, valueLength, cls_, true));

    // The edit must stay inside the start tag, before its '>'.
    const XmlElement& e = table_[position];
    const uint32_t tagEnd = e.start + e.StartTagLength() - 1;
    if (offset <= e.start || offset > tagEnd || removed > tagEnd - offset) return false;
    const uint64_t startTag = static_cast<uint64_t>(e.StartTagLength()) - removed + inserted;
    if (startTag > XmlElement::kMaxStartTag) return false;

    // The start tag as the edit leaves it, built aside first.
    const uint32_t before = offset - e.start;
    scratch_.assign(text_.Data() + e.start, before);
    scratch_.resize(before + inserted);
    char* w = scratch_.data() + before;
    if (prefixLength > 1) {
      *w++ = ' ';
      std::memcpy(w, name, nameLength);
      w += nameLength;
    }
    if (prefixLength != 0) *w++ = '=';
    *w++ = '"';
    if (plainValue) {
      std::memcpy(w, value, valueLength);
      w += valueLength;
    } else {
      w = WriteEscapedXml(value, valueLength, cls_, true, w);
    }
    *w = '"';
    scratch_.append(text_.Data() + offset + removed, tagEnd + 1 - (offset + removed));
    if (!KeepsTagShape(position, scratch_)) return false;

    char* gap = text_.OpenGap(offset, removed, inserted);
    if (gap == nullptr) return false;
    ClearPlain(position);
    std::memcpy(gap, scratch_.data() + before, inserted);

    const uint32_t diff = static_cast<uint32_t>(inserted) - removed;
    XmlElement& edited = table_[position];
    edited.SetTagLengths(static_cast<uint32_t>(startTag), edited.EndTagLength());
    edited.length += diff;
    Shift(position, diff, true);
    UpdateAttributeList(&list, found, offset, removed, static_cast<uint32_t>(inserted), name,
                        nameLength);
    return true;
  } catch (const std::bad_alloc&) {
    attributesOf_ = 0;
    return false;
  }
}

// Whether `tag`, the new text of the start tag at `position`, still parses
// as one start tag of its whole length, with the same name and as empty (or
// not) as before. Token reading and the parser treat quotes and a '/' before
// the '>' differently, so an attribute put where the tokens place it could
// otherwise end the tag early, swallow its '>' or undo a "/>".
bool CXmlDoc::KeepsTagShape(uint32_t position, const std::string& tag) const {
  const XmlElement& e = table_[position];
  const bool empty = e.EndTagLength() == 0 && (e.flags & XmlElement::kUnended) == 0;
  XmlNode node;
  ScanXmlNode(reinterpret_cast<const uint8_t*>(tag.data()), static_cast<uint32_t>(tag.size()), cls_,
              0, &node);
  return node.kind == kXmlStartTag && node.length == tag.size() && node.empty == empty &&
         node.nameLength == StartTagNameEnd(position) - (e.start + 1);
}

// Keeps the cached attribute list in step with an edit of its tag, so that
// setting several attributes reads the tag once. Where the new text could
// tokenise differently from what the list says, the list is dropped instead.
void CXmlDoc::UpdateAttributeList(XmlAttributeList* list, const XmlAttributeEntry* found,
                                  uint32_t offset, uint32_t removed, uint32_t inserted,
                                  const char* name, size_t nameLength) {
  const uint32_t diff = inserted - removed;
  const uint32_t editEnd = offset + removed;  // old text after this point moves
  if (found == nullptr && (list->lastIsEmptyValue || !IsPlainName(name, nameLength, cls_))) {
    attributesOf_ = 0;
    return;
  }
  for (XmlAttributeEntry& e : list->entries) {
    if (e.nameStart >= editEnd && &e != found) {
      e.nameStart += diff;
      e.nameEnd += diff;
      e.tokenStart += diff;
      e.tokenEnd += diff;
      e.valueStart += diff;
      e.valueEnd += diff;
    }
  }
  const bool editAtEnd = list->insertAt == editEnd;
  if (list->insertAt >= editEnd) list->insertAt += diff;
  if (found != nullptr) {
    XmlAttributeEntry& e = list->entries[found - list->entries.data()];
    // A value replaced in place, or a new '=' and value after the name.
    e.tokenStart = e.hasValue ? offset : offset + 1;
    e.hasValue = true;
    e.tokenEnd = offset + inserted;
    e.valueStart = e.tokenStart + 1;
    e.valueEnd = e.tokenEnd - 1;
    if (editAtEnd) list->lastIsEmptyValue = false;
    return;
  }
  const uint32_t nameStart = offset + 1;
  const uint32_t nameEnd = nameStart + static_cast<uint32_t>(nameLength);
  list->entries.push_back({nameStart, nameEnd, nameEnd + 1, offset + inserted, nameEnd + 2,
                           offset + inserted - 1, true});
  list->insertAt = offset + inserted;
  list->lastIsEmptyValue = false;
}

// Moves the start of every element after the edit point by `diff` (modulo
// 2^32, so a negative difference works too) and changes the length of every
// element that contains it. Iterative: the depth of the tree costs no stack.
void CXmlDoc::Shift(uint32_t edited, uint32_t diff, bool children) {
  if (children) {
    for (uint32_t c = table_[edited].firstChild; c != 0; c = table_[c].nextSibling) {
      ShiftSubtree(c, diff);
    }
  }
  uint32_t node = edited;
  while (node != 0) {
    for (uint32_t s = table_[node].nextSibling; s != 0; s = table_[s].nextSibling) {
      ShiftSubtree(s, diff);
    }
    const uint32_t up = table_[node].parent;
    table_[up].length += diff;
    node = up;
  }
}

void CXmlDoc::ShiftSubtree(uint32_t root, uint32_t diff) {
  uint32_t x = root;
  for (;;) {
    table_[x].start += diff;
    if (table_[x].firstChild != 0) {
      x = table_[x].firstChild;
      continue;
    }
    while (x != root && table_[x].nextSibling == 0) x = table_[x].parent;
    if (x == root) return;
    x = table_[x].nextSibling;
  }
}
