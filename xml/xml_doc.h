// CXmlDoc: an XML document held as its text plus a table of element records
// that give offsets into the text. Parsing copies nothing; values are decoded
// when read; every edit is made in the text at once, so DocText() is always
// the serialised document.
//
// The text is a byte string in the process's ANSI code page (GBK in
// practice); double-byte characters are stepped over whole.
//
// A document belongs to one thread at a time. No operation throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "xml/xml_attribute.h"
#include "xml/xml_element.h"
#include "xml/xml_element_table.h"
#include "xml/xml_tag_values.h"
#include "xml/xml_text.h"

class CXmlDoc {
 public:
  // An empty document: error text "Empty document", a table of 8 records.
  CXmlDoc();
  ~CXmlDoc();
  CXmlDoc(const CXmlDoc&) = delete;
  CXmlDoc& operator=(const CXmlDoc&) = delete;

  // Copies the text (null = empty) and parses it. True only when the text is
  // one well-formed element tree; otherwise ErrorText() says why, and the
  // document is still complete and navigable. All positions are 0 afterwards.
  bool SetText(const char* text);
  bool SetText(const char* text, size_t length);
  // The same without the copy: the document takes over `text`, a std::malloc'd
  // buffer of `length` bytes followed by a zero byte, and frees it when it
  // goes (or at the next SetText). Null = empty. Edits may reallocate it.
  bool AdoptText(char* text, size_t length);
  // The same, reading `text` in place: the caller keeps it unchanged and
  // alive while the document refers to it (the first edit takes a copy; the
  // next SetText, AdoptText or BorrowText lets it go).
  bool BorrowText(const char* text);
  bool BorrowText(const char* text, size_t length);

  const char* ErrorText() const { return errorText_.c_str(); }
  const char* DocText() const { return text_.Data(); }
  size_t DocLength() const { return text_.Length(); }

  // Navigation. A null or empty name matches any element; otherwise the tag
  // name must equal `name` or `name` must go on with one of " =/[]".
  // (Inline so that the length of a literal name is known where it is passed.)
  bool FindElement(const char* name = nullptr) { return FindElement(NameView(name)); }
  bool FindChildElement(const char* name = nullptr) { return FindChildElement(NameView(name)); }
  bool FindElement(std::string_view name);
  bool FindChildElement(std::string_view name);
  bool EnterElement();
  bool LeaveElement();

  // Values, with references decoded; empty when the position, the element or
  // the attribute is missing.
  std::string GetAttribute(const char* name) const;
  std::string GetChildAttribute(const char* name) const;
  std::string GetElementText() const;
  // The attribute read as the runtime's atol reads its value (0 when missing),
  // without building the value's string unless a reference needs decoding.
  int32_t GetAttributeLong(const char* name) const;
  int32_t GetChildAttributeLong(const char* name) const;
  // Appends the child's attribute value, references decoded, to *out; the
  // number of bytes appended (0 when missing or empty, or out of memory).
  size_t AppendChildAttribute(const char* name, std::string* out) const;
  // Several attributes of the current (child) element in one pass over its
  // start tag: value i of the result is what the readers above give for
  // names[i]. At most XmlTagValues::kMax names; nothing is found when the
  // position is 0. Reads leave the document as it was, so documents that no
  // thread edits may be read from several threads at once.
  XmlTagValues ReadAttributes(std::initializer_list<std::string_view> names) const {
    return ValuesOf(current_, names);
  }
  XmlTagValues ReadChildAttributes(std::initializer_list<std::string_view> names) const {
    return ValuesOf(child_, names);
  }
  // The same for the element at any position (0: nothing found).
  XmlTagValues ReadAttributesAt(uint32_t position,
                                std::initializer_list<std::string_view> names) const {
    return position < nextFree_ ? ValuesOf(position, names) : XmlTagValues();
  }

  // Editing. AddElement adds under the parent position after the current
  // element and makes the new one current; AddChildElement adds under the
  // current element after the child and makes the new one the child (false
  // without a current element). SetChildAttribute sets an attribute of the
  // child element (false without one). Integer values are written with "%d".
  // All return false, changing nothing, when the name is empty, a tag would be
  // too long for a record, memory runs out, or the edit would change what the
  // text parses to: an element name must start with a character that opens a
  // start tag, hold none of " \t\n\r/>" and not end in half a double-byte
  // character; an attribute must leave its start tag one tag of the same
  // name, as empty ("/>") or not as before.
  bool AddElement(const char* name, const char* value = nullptr);
  bool AddChildElement(const char* name, const char* value = nullptr);
  bool AddChildElement(const char* name, int value);
  bool SetChildAttribute(const char* name, const char* value);
  bool SetChildAttribute(const char* name, int value);
  bool SetAttribute(uint32_t position, const char* name, const char* value);

  // Inspection of the model (tools and tests).
  uint32_t ParentPosition() const { return parent_; }
  uint32_t CurrentPosition() const { return current_; }
  uint32_t ChildPosition() const { return child_; }
  uint32_t NextFree() const { return nextFree_; }
  uint32_t TableCapacity() const { return table_.Capacity(); }
  // The record at `index` (0 = the document record), or null past the used ones.
  const XmlElement* Record(uint32_t index) const;
  // Tag name of the element at `position`, as the finders read it.
  std::string TagName(uint32_t position) const;

  // Values as views (xml_doc_views.cpp), for readers that copy them on
  // themselves: the bytes the readers above return, but as a view into the
  // document text when nothing needs decoding, and otherwise decoded onto the
  // end of *scratch and viewed there. A view into the text lasts while the
  // text is unedited; one into *scratch while *scratch is not reallocated.
  // No value read from inside an element decodes to more bytes than the
  // element spans, so a scratch reserved with ElementLength more bytes takes
  // every value of that element without moving.
  // The bytes the element at `position` spans, start tag to end tag (0 for
  // position 0 or past the used records).
  size_t ElementLength(uint32_t position) const;
  // Text of the element at `position` (0: none), as GetElementText gives it
  // for the current element.
  std::string_view ElementTextView(uint32_t position, std::string* scratch) const;
  // Value i of `values`, as XmlTagValues::String. Empty when missing, or when
  // decoding runs out of memory (*scratch then as before).
  static std::string_view ValueView(const XmlTagValues& values, size_t i, std::string* scratch);
  // The same as FindElement(names[0]), FindElement(names[1]), ... in turn,
  // each searching on after the element the ones before found, with every
  // tag name read once: found[k] is the position FindElement(names[k]) made
  // current, 0 when it found none; the positions are left as those calls
  // leave them (xml_doc_find_in_order.cpp, with the two below).
  void FindElementsInOrder(const std::string_view* names, size_t count, uint32_t* found);
  // The same searches for readers that keep positions of their own, leaving
  // the document's untouched, so that several
  // threads may search a document that none edits. FindChild gives what
  // FindElement(name) makes current when `parent` is the parent position
  // and `after` the current one (0: from the first child on).
  uint32_t FindChild(uint32_t parent, uint32_t after, std::string_view name) const;
  // found[k] as FindElementsInOrder gives them once the element at `parent`
  // is entered.
  void FindChildrenInOrder(uint32_t parent, const std::string_view* names, size_t count,
                           uint32_t* found) const;

 private:
  // The searches of FindElementsInOrder from the sibling after `after` (0:
  // from the first child of `parent`) on.
  void FindSiblingsInOrder(uint32_t parent, uint32_t after, const std::string_view* names,
                           size_t count, uint32_t* found) const;
  friend struct XmlDocLimits;  // xml/testing/xml_doc_limits.h
  void Parse();
  bool ParseLoaded(bool loaded, size_t length);
  // `backer`, when given, backs the table's paged segments ahead of the scan.
  bool ScanElements(bool* tooMany, plat::PageBacker* backer);
  void RecordError(const std::string& message);
  void NoteOutOfMemory();
  bool TakeRecord(uint32_t* index);

  // Reading helpers (xml_doc_read.cpp).
  uint32_t TagNameEnd(uint32_t position) const;
  uint32_t StartTagNameEnd(uint32_t position) const;
  bool TagNameMatches(uint32_t position, const char* name, size_t nameLength) const;
  static std::string_view NameView(const char* name) {
    return name == nullptr ? std::string_view() : std::string_view(name, std::strlen(name));
  }
  uint32_t FindFrom(uint32_t first, std::string_view name) const;
  XmlTagValues ValuesOf(uint32_t position, std::initializer_list<std::string_view> names) const;
  XmlValueSpan ValueSpan(uint32_t position, const char* name) const;
  void FindValues(uint32_t position, const std::string_view* names, size_t count,
                  XmlValueSpan* out) const;
  // Start tags the scan found plain (XmlNode::plain), one bit per record;
  // a bit is cleared, and the value ends the record kept with it dropped,
  // when an edit rewrites its tag.
  void MarkPlain(uint32_t index);
  void ClearPlain(uint32_t index) {
    if ((index >> 6) >= plainTags_.size()) return;
    uint64_t& word = plainTags_[index >> 6];
    const uint64_t bit = uint64_t{1} << (index & 63);
    if ((word & bit) == 0) return;
    word &= ~bit;
    table_[index].DropValueEnds();
  }
  bool IsPlain(uint32_t index) const {
    return (index >> 6) < plainTags_.size() && (plainTags_[index >> 6] >> (index & 63)) & 1;
  }
  std::string AttributeOf(uint32_t position, const char* name) const;
  int32_t AttributeLongOf(uint32_t position, const char* name) const;
  // The text of a leaf element (not an unended one) lies in [*begin, *end):
  // false when it has none.
  bool TextRange(uint32_t position, uint32_t* begin, uint32_t* end) const;
  // Appends the decoded text of [begin, end), CDATA sections kept and
  // comments and processing instructions left out (may throw bad_alloc).
  void AppendText(uint32_t begin, uint32_t end, std::string* out) const;
  std::string TextOf(uint32_t position) const;

  // Editing helpers (xml_doc_edit.cpp).
  XmlAttributeList& AttributesOf(uint32_t position);
  uint32_t AddUnder(uint32_t parent, uint32_t after, const char* name, const char* value);
  struct NewElement;
  struct InsertPlace;
  bool MeasureNewElement(const char* name, const char* value, NewElement* e) const;
  bool FindInsertPlace(uint32_t parent, uint32_t after, const NewElement& e,
                       InsertPlace* place) const;
  bool PlaceInContentlessParent(uint32_t parent, bool unended, InsertPlace* place) const;
  uint32_t OffsetAfter(uint32_t parent, uint32_t after) const;
  void WriteNewElement(char* w, const NewElement& e, const InsertPlace& place);
  void RecordNewElement(uint32_t index, uint32_t parent, uint32_t after, const NewElement& e,
                        const InsertPlace& place);
  void CacheNewElementAttributes(uint32_t index, const NewElement& e, uint32_t newStart);
  void Shift(uint32_t edited, uint32_t diff, bool children);
  void UpdateAttributeList(XmlAttributeList* list, const XmlAttributeEntry* found, uint32_t offset,
                           uint32_t removed, uint32_t inserted, const char* name,
                           size_t nameLength);
  bool IsSafeAppend(uint32_t position, uint32_t offset, const char* name, size_t nameLength) const;
  bool KeepsTagShape(uint32_t position, const std::string& tag) const;
  void ShiftSubtree(uint32_t root, uint32_t diff);
  void LinkLastChild(uint32_t parent, uint32_t index);
  void LinkAfter(uint32_t after, uint32_t index);

  XmlText text_;
  std::string errorText_;
  uint32_t parent_ = 0;
  uint32_t current_ = 0;
  uint32_t child_ = 0;
  uint32_t nextFree_ = 1;
  uint32_t elementLimit_ = XmlElementTable::kMaxElements;
  XmlElementTable table_;
  const uint8_t* lead_;  // lead-byte table of the code page, taken at each SetText
  const uint16_t* cls_;  // byte classes for that table
  std::string scratch_;  // element text being built by an edit
  // The attributes of the start tag edited last, so that setting several of
  // them reads the tag once (reads do not use it). Position 0: nothing
  // cached; every change of the text drops it.
  uint32_t attributesOf_ = 0;
  XmlAttributeList attributes_;
  std::vector<uint64_t> plainTags_;
};
