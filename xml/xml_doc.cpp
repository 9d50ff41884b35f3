// CXmlDoc: construction, SetText and the parse that builds the element table.
#include "xml/xml_doc.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "platform/codepage.h"
#include "platform/crt.h"
#include "platform/memory.h"
#include "platform/page_backer.h"
#include "xml/xml_alloc.h"
#include "xml/xml_chars.h"
#include "xml/xml_node_scanner.h"
#include "xml/xml_open_tag_stack.h"

namespace {

// Loads a text and turns it into linked element records. Each load picks the byte classes of the
// current code page, stores the text and goes through ParseLoaded to Parse, which resets the table
// and has ScanElements make one pass, a stack of open elements giving each new record its parent.
// Record 0 is the document, so index 0 can also mean "none" in links and positions. The first
// sibling's prevSibling names the last sibling, which the linking functions and the scan must
// preserve. Running out of memory ends in NoteOutOfMemory, which leaves a document without
// elements.
constexpr char kOutOfMemory[] = "Out of memory";

// A big text's table is taken in whole pages, room for one element per this
// many bytes of text (a channel list has one per 50 to 70 bytes), at most
// kMaxPagedRecords (more grow as segments of their own). Up to
// kMinPagedRecords (a 10,000-channel list) the pages are backed in one call
// before the scan, fewer page faults; beyond, on a thread of their own a
// segment ahead of the scan, so that the system clears them there instead of
// in the scan's page faults (below that size the thread did not pay).
constexpr uint32_t kTextBytesPerPagedRecord = 48;
constexpr uint32_t kMinPagedRecords = 4 * XmlElementTable::kSegmentSize;
constexpr uint32_t kMaxPagedRecords = 64 * XmlElementTable::kSegmentSize;

}  // namespace

CXmlDoc::CXmlDoc()
    : lead_(plat::LeadByteTable(plat::GetACP())), cls_(kivxml::XmlCharClasses(lead_)) {
  try {
    Parse();
  } catch (const std::bad_alloc&) {
    NoteOutOfMemory();
  }
}

CXmlDoc::~CXmlDoc() = default;

bool CXmlDoc::SetText(const char* text) {
  return SetText(text, text == nullptr ? 0 : std::strlen(text));
}

bool CXmlDoc::SetText(const char* text, size_t length) {
  // The byte classes must be renewed before ParseLoaded, because the scan steps over double-byte
  // characters by them.
  lead_ = plat::LeadByteTable(plat::GetACP());
  cls_ = kivxml::XmlCharClasses(lead_);
  errorText_.clear();
  const bool copied = text_.Assign(text == nullptr ? "" : text, text == nullptr ? 0 : length);
  return ParseLoaded(copied, text == nullptr ? 0 : length);
}

bool CXmlDoc::AdoptText(char* text, size_t length) {
  lead_ = plat::LeadByteTable(plat::GetACP());
  cls_ = kivxml::XmlCharClasses(lead_);
  errorText_.clear();
  const bool adopted = text_.Adopt(text, text == nullptr ? 0 : length);
  return ParseLoaded(adopted, text == nullptr ? 0 : length);
}

bool CXmlDoc::BorrowText(const char* text) {
  return BorrowText(text, text == nullptr ? 0 : std::strlen(text));
}

bool CXmlDoc::BorrowText(const char* text, size_t length) {
  lead_ = plat::LeadByteTable(plat::GetACP());
  cls_ = kivxml::XmlCharClasses(lead_);
  errorText_.clear();
  const bool borrowed = text_.Borrow(text, text == nullptr ? 0 : length);
  return ParseLoaded(borrowed, text == nullptr ? 0 : length);
}

// Parses the text just loaded; `loaded` false: it could not be taken whole.
bool CXmlDoc::ParseLoaded(bool loaded, size_t length) {
  try {
    Parse();
    if (!loaded) {
      NoteOutOfMemory();
      if (length > XmlText::kMaxLength) errorText_ = "Document too long";
    }
  } catch (const std::bad_alloc&) {
    NoteOutOfMemory();
  }
  parent_ = current_ = child_ = 0;
  // Without any capacity there is not even a document record to look at.
  if (table_.Capacity() == 0) return false;
  const XmlElement& doc = table_[0];
  return (doc.flags & XmlElement::kIllFormed) == 0 && doc.firstChild != 0 &&
         table_[doc.firstChild].nextSibling == 0;
}

// Runs inside catch handlers, so it must not throw. Setting nextFree_ to 1 is what hides the
// elements: Record() then answers only for index 0.
void CXmlDoc::NoteOutOfMemory() {
  // The records taken so far are dropped: the document shows no elements.
  plainTags_.clear();
  parent_ = current_ = child_ = 0;
  nextFree_ = 1;
  if (table_.Capacity() != 0) {
    XmlElement& doc = table_[0];
    std::memset(&doc, 0, sizeof doc);
    doc.length = text_.Length();
    doc.flags = XmlElement::kIllFormed;
  }
  // Storing the message may itself need memory; an empty error text is the fallback, and
  // kIllFormed still marks the failure.
  try {
    errorText_ = kOutOfMemory;
  } catch (const std::bad_alloc&) {
    errorText_.clear();
  }
}

void CXmlDoc::RecordError(const std::string& message) {
  if (errorText_.empty()) errorText_ = message;
}

const XmlElement* CXmlDoc::Record(uint32_t index) const {
  if (table_.Capacity() == 0 || index >= nextFree_) return nullptr;
  return &table_[index];
}

// Hands out the next unused index, growing the table when it is full. The record's old contents
// are not cleared, so the caller must fill in its fields. Take references into the table after
// this call, as it may grow the table.
bool CXmlDoc::TakeRecord(uint32_t* index) {
  if (nextFree_ - 1 >= elementLimit_) return false;  // index 0 is the document record
  if (nextFree_ >= table_.Capacity()) {
    if (!table_.Grow(0, nextFree_)) return false;
    if (nextFree_ >= table_.Capacity() && !table_.Grow(nextFree_ + 1, nextFree_)) return false;
    if (nextFree_ >= table_.Capacity()) return false;
  }
  *index = nextFree_++;
  return true;
}

void CXmlDoc::MarkPlain(uint32_t index) {
  // One bit per record, 64 to a word: index 130 is bit 2 of word 2.
  const size_t word = index >> 6;
  if (word >= plainTags_.size()) {
    try {
      plainTags_.resize(std::max(word + 1, plainTags_.size() * 2));
    } catch (const std::bad_alloc&) {
      return;  // the tag is read the general way
    }
  }
  plainTags_[word] |= uint64_t{1} << (index & 63);
}

void CXmlDoc::Parse() {
  attributesOf_ = 0;
  plainTags_.clear();
  parent_ = current_ = child_ = 0;
  nextFree_ = 1;
  const uint32_t length = text_.Length();
  const uint64_t first = std::min<uint64_t>(length / 64 + 8, uint64_t{elementLimit_} + 1);
  const uint64_t expected = std::min<uint64_t>(
      {length / kTextBytesPerPagedRecord + 8, uint64_t{elementLimit_} + 1, kMaxPagedRecords});
  std::optional<plat::PageBacker> backer;
  if (expected > XmlElementTable::kSegmentSize &&
      table_.ReservePages(static_cast<uint32_t>(expected))) {
    if (expected <= kMinPagedRecords) {
      plat::PrefaultPages(&table_[0], expected * sizeof(XmlElement));
    } else if (plat::PrefaultPages(&table_[0], sizeof(XmlElement))) {
      backer.emplace();
      if (!backer->Start()) backer.reset();
    }
  }
  if (!table_.Grow(static_cast<uint32_t>(first), 0) && table_.Capacity() == 0) {
    NoteOutOfMemory();
    return;
  }
  std::memset(&table_[0], 0, sizeof(XmlElement));
  if (length == 0) {
    errorText_ = "Empty document";
    return;
  }
  bool tooMany = false;
  if (!ScanElements(&tooMany, backer ? &*backer : nullptr)) {
    NoteOutOfMemory();
    return;
  }
  XmlElement& doc = table_[0];
  doc.length = length;
  if (tooMany) {
    // The message that says why the parse stopped stays.
  } else if (doc.firstChild == 0) {
    errorText_ = "No root element";
  } else if (table_[doc.firstChild].nextSibling != 0) {
    errorText_ = "Root element has sibling";
  }
  parent_ = current_ = child_ = 0;
}

bool CXmlDoc::ScanElements(bool* tooMany, plat::PageBacker* backer) {
  const uint8_t* t = text_.Bytes();
  const uint32_t n = text_.Length();
  XmlOpenTagStack stack(t, n, cls_, elementLimit_);
  uint32_t parent = 0;
  XmlNode node;

  auto name = [t](uint32_t offset, uint32_t len) {
    return std::string(reinterpret_cast<const char*>(t) + offset, len);
  };
  auto illFormed = [this]() { table_[0].flags |= XmlElement::kIllFormed; };

  // Closes the open elements from stack entry `from` upwards at their own
  // start tags; their children move up beside them, in text order, under the
  // element of entry `from` - 1 (or the document). Done for all of them at
  // once so that a deep run of unended elements costs one pass.
  auto closeOpen = [&](size_t from) {
    const uint32_t top = from == 0 ? 0 : stack[from - 1].record;
    uint32_t tail = stack[from].record;
    for (size_t i = from; i < stack.Size(); ++i) {
      XmlElement& e = table_[stack[i].record];
      e.flags |= XmlElement::kUnended;
      e.length = e.StartTagLength();
      e.SetTagLengths(e.StartTagLength(), 0);
      const uint32_t first = e.firstChild;
      if (first == 0) continue;
      e.firstChild = 0;
      const uint32_t last = table_[first].prevSibling;
      for (uint32_t c = first;; c = table_[c].nextSibling) {
        table_[c].parent = top;
        if (c == last) break;
      }
      table_[tail].nextSibling = first;
      table_[first].prevSibling = tail;
      tail = last;
    }
    table_[tail].nextSibling = 0;
    table_[table_[top].firstChild].prevSibling = tail;
    stack.Truncate(from);
  };

  if (backer != nullptr) table_.BackAhead(*backer, 1);

  uint32_t pos = 0;
  for (;;) {
    // White space up to the next '<' (or the end) is a node of its own that
    // the scan skips: passed over here without reading it as a node.
    if (pos < n && kivxml::IsSpace(t[pos])) {
      uint32_t i = pos + 1;
      while (i < n && kivxml::IsSpace(t[i])) ++i;
      if (i >= n || t[i] == '<') pos = i;
    }
    ScanXmlNode(t, n, cls_, pos, &node);
    switch (node.kind) {
      case kXmlStartTag: {
        if (nextFree_ - 1 >= elementLimit_) {
          // One element more than a document takes: the text is ill-formed.
          // The scan ends here, the open elements closed as at the end of
          // the text.
          illFormed();
          errorText_ = plat::FormatString("Element at offset %d exceeds the limit of %u elements",
                                          static_cast<int>(node.offset), elementLimit_);
          *tooMany = true;
          if (stack.Size() != 0) closeOpen(0);
          return true;
        }
        uint32_t index;
        if (!TakeRecord(&index)) return false;
        if ((index & (XmlElementTable::kSegmentSize - 1)) == 0 && backer != nullptr) {
          table_.BackAhead(*backer, index);
        }
        XmlElement& e = table_[index];
        e.start = node.offset;
        e.length = node.length;
        e.SetTagLengths(node.length, 0);
        e.flags = node.plain ? node.valueEnds << XmlElement::kValueEndsShift : 0;
        e.parent = parent;
        e.firstChild = 0;
        LinkLastChild(parent, index);
        if (node.plain) MarkPlain(index);
        if (!node.empty) {
          if (!stack.Push({index, node.nameOffset, node.nameLength})) return false;
          parent = index;
        }
        break;
      }
      case kXmlEndTag: {
        const size_t k =
            stack.FindMatch(t + node.nameOffset, node.nameLength, node.offset + node.length);
        if (k == 0) {
          illFormed();
          if (errorText_.empty()) {
            errorText_ = plat::FormatString("No start tag for end tag '%s' at offset %d",
                                            name(node.nameOffset, node.nameLength).c_str(),
                                            static_cast<int>(node.offset));
          }
          break;
        }
        const size_t matched = k - 1;
        if (k < stack.Size()) {
          illFormed();
          if (errorText_.empty()) {
            const XmlOpenTagStack::Entry& inner = stack[stack.Size() - 1];
            errorText_ = plat::FormatString(
                "End tag '%s' at offset %d does not match start tag '%s' at offset %d",
                name(node.nameOffset, node.nameLength).c_str(), static_cast<int>(node.offset + 1),
                name(inner.nameOffset, inner.nameLength).c_str(),
                static_cast<int>(table_[inner.record].start));
          }
          closeOpen(k);
        }
        XmlElement& e = table_[stack[matched].record];
        e.length = node.offset - e.start + node.length;
        e.SetTagLengths(e.StartTagLength(), node.length);
        parent = e.parent;
        stack.Truncate(matched);
        break;
      }
      case kXmlError:
        illFormed();
        if (errorText_.empty()) errorText_ = node.ErrorMessage();
        break;
      case kXmlEndOfText:
        if (stack.Size() != 0) {
          illFormed();
          if (errorText_.empty()) {
            const XmlOpenTagStack::Entry& inner = stack[stack.Size() - 1];
            errorText_ = plat::FormatString("Element '%s' at offset %d not ended",
                                            name(inner.nameOffset, inner.nameLength).c_str(),
                                            static_cast<int>(table_[inner.record].start));
          }
          closeOpen(0);
        }
        return true;
      default:
        break;
    }
    pos = node.offset + node.length;
  }
}

// Appends without walking the list, as the first child's prevSibling gives the last. An only child
// names itself there: adding 7 after a lone 4 sets 4's nextSibling and prevSibling to 7, and 7's
// prevSibling to 4.
void CXmlDoc::LinkLastChild(uint32_t parent, uint32_t index) {
  XmlElement& p = table_[parent];
  XmlElement& e = table_[index];
  e.nextSibling = 0;
  if (p.firstChild != 0) {
    XmlElement& first = table_[p.firstChild];
    const uint32_t last = first.prevSibling;
    table_[last].nextSibling = index;
    e.prevSibling = last;
    first.prevSibling = index;
  } else {
    p.firstChild = index;
    e.prevSibling = index;
  }
}

// Does not set the new record's parent; the caller does. `after` must already be linked, because
// its parent leads to the first child.
void CXmlDoc::LinkAfter(uint32_t after, uint32_t index) {
  XmlElement& a = table_[after];
  XmlElement& e = table_[index];
  const uint32_t next = a.nextSibling;
  e.prevSibling = after;
  e.nextSibling = next;
  a.nextSibling = index;
  if (next != 0) {
    table_[next].prevSibling = index;
  } else {
    // The new record is now the last sibling, so the first child must name it.
    table_[table_[a.parent].firstChild].prevSibling = index;
  }
}
