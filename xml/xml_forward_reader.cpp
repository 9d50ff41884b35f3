#include "xml/xml_forward_reader.h"

#include <new>

#include "platform/codepage.h"
#include "xml/xml_chars.h"
#include "xml/xml_text.h"

namespace {

const uint8_t* BytesOf(const char* text) {
  return reinterpret_cast<const uint8_t*>(text == nullptr ? "" : text);
}

// The length the reader takes: 0 for a text too long for a document, which
// is refused at once.
uint32_t LengthOf(const char* text, size_t length) {
  if (text == nullptr || length > XmlText::kMaxLength) return 0;
  return static_cast<uint32_t>(length);
}

}  // namespace

XmlForwardReader::XmlForwardReader(const char* text, size_t length, uint32_t elementLimit)
    : t_(BytesOf(text)),
      n_(LengthOf(text, length)),
      lead_(plat::LeadByteTable(plat::GetACP())),
      cls_(kivxml::XmlCharClasses(lead_)),
      elementLimit_(elementLimit),
      stack_(t_, n_, cls_, elementLimit) {
  // An empty text has no root; a text too long is not taken.
  if (n_ == 0) state_ = State::kRefused;
}

bool XmlForwardReader::NextStartTag() {
  if (state_ != State::kReading) return false;
  try {
    while (Step()) {
      if (node_.kind == kXmlStartTag) return true;
    }
  } catch (const std::bad_alloc&) {
    // The document would have failed the parse for want of memory.
    return Refuse();
  }
  return false;
}

// Reads one node and applies the parse's rules to it. False when the reading
// ends (the state says how).
bool XmlForwardReader::Step() {
  const uint8_t* t = t_;
  const uint32_t n = n_;
  uint32_t pos = pos_;
  // White space up to the next '<' (or the end) is a node of its own that
  // the parse skips, passed over without reading it as a node.
  if (pos < n && kivxml::IsSpace(t[pos])) {
    uint32_t i = pos + 1;
    while (i < n && kivxml::IsSpace(t[i])) ++i;
    if (i >= n || t[i] == '<') pos = i;
  }
  if (pos >= pauseAt_) {
    pos_ = pos;
    state_ = State::kPaused;
    return false;
  }
  ScanXmlNode(t, n, cls_, pos, &node_);
  pos_ = node_.offset + node_.length;
  switch (node_.kind) {
    case kXmlStartTag:
      // One element more than a document takes; a second element at the
      // top level ("Root element has sibling").
      if (elements_ >= elementLimit_) return Refuse();
      ++elements_;
      depth_ = static_cast<uint32_t>(stack_.Size());
      if (depth_ == 0 && roots_++ != 0) return Refuse();
      if (!node_.empty && !stack_.Push({0, node_.nameOffset, node_.nameLength})) return Refuse();
      return true;
    case kXmlEndTag: {
      // Anything but the innermost open element is a nesting fault.
      const size_t k = stack_.FindMatch(t + node_.nameOffset, node_.nameLength, pos_);
      if (k == 0 || k != stack_.Size()) return Refuse();
      stack_.Truncate(k - 1);
      return true;
    }
    case kXmlError:
      return Refuse();
    case kXmlEndOfText:
      // Elements not ended; no root element.
      if (stack_.Size() != 0 || roots_ == 0) return Refuse();
      state_ = State::kWellFormed;
      return false;
    default:
      return true;
  }
}

void XmlForwardReader::StartInsideRoot(uint32_t offset, uint32_t nameOffset, uint32_t nameLength) {
  if (state_ != State::kReading || elements_ != 0 || pos_ != 0) return;
  try {
    if (!stack_.Push({0, nameOffset, nameLength})) {
      Refuse();
      return;
    }
  } catch (const std::bad_alloc&) {
    Refuse();
    return;
  }
  roots_ = 1;
  pos_ = offset;
}

void XmlForwardReader::PauseAt(uint32_t offset) {
  pauseAt_ = offset;
  if (state_ == State::kPaused) state_ = State::kReading;
}

bool XmlForwardReader::NameIs(std::string_view name) const {
  if (name.empty()) return true;
  // The name as the finders read it: from after the '<' to the first of
  // " \t\n\r<>=\\/?!".
  const uint32_t begin = node_.offset + 1;
  const uint32_t end = kivxml::SkipTo(kivxml::kStopFinderName, cls_, t_, n_, begin);
  return kivxml::NameMatches(t_ + begin, end - begin, reinterpret_cast<const uint8_t*>(name.data()),
                             name.size());
}

void XmlForwardReader::FindAttributes(const std::string_view* names, size_t count,
                                      XmlValueSpan* out) const {
  const uint32_t end = node_.offset + node_.length;
  if (node_.plain) {
    FindPlainXmlAttributes(t_, end, cls_, node_.offset, names, count, out, node_.valueEnds);
  } else {
    FindXmlAttributes(t_, end, cls_, node_.offset, names, count, out);
  }
}

XmlTagValues XmlForwardReader::ReadAttributes(std::initializer_list<std::string_view> names) const {
  XmlValueSpan spans[XmlTagValues::kMax];
  const size_t count = names.size() < XmlTagValues::kMax ? names.size() : XmlTagValues::kMax;
  FindAttributes(names.begin(), count, spans);
  return ValuesOf(spans, count);
}
