// One element record of a document: offsets and lengths into the text plus the
// links of the element tree. Index 0 is the document record; 0 in a link means
// none.
#pragma once

#include <cstdint>

struct XmlElement {
  uint32_t start;       // offset of the element's '<'
  uint32_t length;      // up to the end of the end tag (or of the start tag)
  uint32_t tagLengths;  // start-tag length in the low 22 bits, end-tag length above
  uint32_t flags;
  uint32_t parent;
  uint32_t firstChild;
  uint32_t nextSibling;
  uint32_t prevSibling;  // the first child's holds the last child

  static constexpr uint32_t kUnended = 1;    // bare start tag, closed where it stands
  static constexpr uint32_t kIllFormed = 2;  // document record only: the last parse failed

  // Plain start tags (XmlNode::plain): where the scan found the closing
  // quotes of the first kKeptValueEnds values, 10 bits each counted from the
  // '<' (0: not kept, past 1,023 bytes), in the bits above the two flags, so
  // that reading the values need not look for their ends again.
  static constexpr uint32_t kKeptValueEnds = 3;
  static constexpr uint32_t kValueEndBits = 10;
  static constexpr uint32_t kValueEndsShift = 2;
  uint32_t ValueEnds() const { return flags >> kValueEndsShift; }
  void DropValueEnds() { flags &= (1u << kValueEndsShift) - 1; }

  static constexpr uint32_t kMaxStartTag = (1u << 22) - 1;
  static constexpr uint32_t kMaxEndTag = (1u << 10) - 1;

  uint32_t StartTagLength() const { return tagLengths & kMaxStartTag; }
  uint32_t EndTagLength() const { return tagLengths >> 22; }
  void SetTagLengths(uint32_t startTag, uint32_t endTag) { tagLengths = startTag | (endTag << 22); }
};
