/*
 * Builds the list as one growing string, using the xml_decode helpers for escaping and
 * std::to_chars for numbers. Flags record whether the root and the current record have children
 * yet, which decides when a pending start tag gets its '>' and how the element ends. Records close
 * when the next one starts or when the text is read. Begin resets this state and takes the code
 * page's byte classes again.
 */
#include "compose/text_list_builder.h"

#include <charconv>
#include <cstring>
#include <utility>

#include "platform/codepage.h"
#include "xml/xml_chars.h"
#include "xml/xml_decode.h"

namespace {

constexpr char kCrLf[] = "\r\n";

void AppendInt(std::string& out, int value) {
  char buf[16];
  // to_chars writes no terminator, so r.ptr marks the end; 16 bytes are enough for the 11 of
  // "-2147483648".
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

}  // namespace

void AppendEscaped(std::string& out, std::string_view value, bool attribute, const uint16_t* cls) {
  // When the plain prefix covers the whole value, it is appended unchanged in one step. Otherwise
  // the escaped length is measured first and the text written into that space: "a<b" grows from 3
  // bytes to the 6 of "a&lt;b".
  const size_t plain = PlainXmlPrefix(value.data(), value.size(), cls, attribute);
  if (plain == value.size()) {
    out.append(value);
    return;
  }
  const size_t at = out.size();
  out.resize(at + EscapedXmlLength(value.data(), value.size(), cls, attribute));
  WriteEscapedXml(value.data(), value.size(), cls, attribute, out.data() + at);
}

TextListBuilder::TextListBuilder(size_t expectedBytes)
    : cls_(kivxml::XmlCharClasses(plat::LeadByteTable(plat::GetACP()))) {
  if (expectedBytes) text_.reserve(expectedBytes);
}

void TextListBuilder::Begin(const char* declaration, const char* rootName) {
  // The code page as a document takes it when its text is set.
  cls_ = kivxml::XmlCharClasses(plat::LeadByteTable(plat::GetACP()));
  text_.assign(declaration);
  root_ = rootName;
  text_ += '<';
  text_ += root_;
  rootOpen_ = true;
  rootHasChildren_ = false;
  record_.clear();
  finished_ = false;
}

void TextListBuilder::CloseRecord() {
  if (record_.empty()) return;
  if (recordHasChildren_) {
    text_ += "</";
    text_ += record_;
    text_ += '>';
  } else {
    text_ += "/>";
  }
  text_ += kCrLf;
  record_.clear();
}

void TextListBuilder::AddRecord(const char* name) {
  // The previous record must end before the new tag starts, as records are siblings and never
  // nest.
  CloseRecord();
  if (!rootHasChildren_) {
    text_ += '>';
    text_ += kCrLf;
    rootHasChildren_ = true;
  }
  text_ += '<';
  text_ += name;
  record_ = name;
  recordHasChildren_ = false;
}

void TextListBuilder::AddChild(const char* name, std::string_view value) {
  if (record_.empty()) return;
  // The first child completes the record's start tag; later children find the flag set and skip
  // this.
  if (!recordHasChildren_) {
    text_ += '>';
    text_ += kCrLf;
    recordHasChildren_ = true;
  }
  const size_t n = std::strlen(name);
  text_ += '<';
  text_.append(name, n);
  // An empty value gives "<Comment/>", never a start and end tag pair.
  if (value.empty()) {
    text_ += "/>";
  } else {
    text_ += '>';
    AppendEscaped(text_, value, false, cls_);
    text_ += "</";
    text_.append(name, n);
    text_ += '>';
  }
  text_ += kCrLf;
}

void TextListBuilder::AddChild(const char* name, int value) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  AddChild(name, std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

void TextListBuilder::AddProgramme(int duration, int time, std::string_view name) {
  if (record_.empty()) return;
  if (!recordHasChildren_) {
    text_ += '>';
    text_ += kCrLf;
    recordHasChildren_ = true;
  }
  text_ += "<pro duration=\"";
  AppendInt(text_, duration);
  text_ += "\" time=\"";
  AppendInt(text_, time);
  text_ += "\" name=\"";
  // Attribute mode also escapes quotes, which would otherwise end the name early.
  AppendEscaped(text_, name, true, cls_);
  text_ += "\"/>";
  text_ += kCrLf;
}

void TextListBuilder::Finish() {
  if (finished_ || !rootOpen_) return;
  CloseRecord();
  // A root that got no record still lacks its '>', so "/>" completes it.
  if (rootHasChildren_) {
    text_ += "</";
    text_ += root_;
    text_ += '>';
  } else {
    text_ += "/>";
  }
  text_ += kCrLf;
  finished_ = true;
}

const char* TextListBuilder::Text() {
  Finish();
  return text_.c_str();
}

size_t TextListBuilder::Length() {
  Finish();
  return text_.size();
}

std::string TextListBuilder::TakeText() {
  // Finishing first puts the closing tags into the string before it is moved out; Begin is needed
  // before the builder is used again.
  Finish();
  return std::move(text_);
}
