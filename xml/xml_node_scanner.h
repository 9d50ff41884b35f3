// Reads one node of XML text: its kind, extent and, for tags, the name.
#pragma once

#include <cstdint>
#include <string>

enum XmlNodeKind : int {
  kXmlEndTag = 0,
  kXmlStartTag = 1,
  kXmlText = 2,
  kXmlWhitespace = 4,
  kXmlCData = 8,
  kXmlProcessingInstruction = 16,
  kXmlComment = 32,
  kXmlDeclaration = 64,  // also a DOCTYPE
  kXmlError = -1,
  kXmlEndOfText = -2,
};

struct XmlNode {
  int kind = kXmlEndOfText;
  uint32_t offset = 0;
  uint32_t length = 0;
  uint32_t nameOffset = 0;  // start and end tags
  uint32_t nameLength = 0;
  bool empty = false;  // start tag closed with "/>"
  // Start tags: after the name only attributes written name="value" (or with
  // single quotes), their names plain ASCII without "?", then '>' or "/>"
  // (see FindPlainXmlAttributes).
  bool plain = false;
  // Plain start tags: the closing quotes of the first values, packed as
  // XmlElement::ValueEnds() keeps them.
  uint32_t valueEnds = 0;
  // Error nodes: a format with %s and %d, its word and the offset it names.
  const char* errorFormat = nullptr;
  const char* errorWord = nullptr;

  std::string ErrorMessage() const;
};

// Scans the node at `pos` of the text `t` (`n` bytes); `lead` is the lead-byte
// table of the code page (256 entries). The next node starts at
// node.offset + node.length.
void ScanXmlNode(const uint8_t* t, uint32_t n, const uint8_t* lead, uint32_t pos, XmlNode* node);
// The same with the byte classes of that table (kivxml::XmlCharClasses).
void ScanXmlNode(const uint8_t* t, uint32_t n, const uint16_t* cls, uint32_t pos, XmlNode* node);
