/*
 * Writes the composed list by appending to one string, with ValueEscaper and WriteDecimal for the
 * values. A start tag is left without its '>' until the first child, or the closing step, shows
 * whether it ends in '>' or "/>". Begin comes first, then a record, then its children. Reading the
 * text closes the open record and the root, so additions belong before the first read.
 */
#include "compose/testing/text_list_builder.h"

#include <cstring>
#include <utility>

#include "compose/decimal_text.h"
#include "compose/value_escaper.h"
#include "platform/codepage.h"
#include "xml/xml_chars.h"

namespace {

constexpr char kCrLf[] = "\r\n";

void AppendInt(std::string& out, int value) {
  // The longest int, "-2147483648", takes 11 characters.
  char buf[16];
  out.append(buf, WriteDecimal(buf, value));
}

}  // namespace

void AppendEscaped(std::string& out, std::string_view value, bool attribute, const uint16_t* cls) {
  const ValueEscaper escaper(cls);
  const size_t at = out.size();
  // Length has to give exactly the number of bytes Write produces for the same arguments, because
  // the string is sized before it is filled.
  out.resize(at + escaper.Length(value, attribute));
  escaper.Write(out.data() + at, value, attribute);
}

TextListBuilder::TextListBuilder(size_t expectedBytes)
    : cls_(kivxml::XmlCharClasses(plat::LeadByteTable(plat::GetACP()))) {
  if (expectedBytes) text_.reserve(expectedBytes);
}

void TextListBuilder::Begin(const char* declaration, const char* rootName) {
  // The code page as a document takes it when its text is set.
  cls_ = kivxml::XmlCharClasses(plat::LeadByteTable(plat::GetACP()));
  // Assigning replaces earlier text, so Begin also restarts a used builder.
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
  // With no record open this does nothing, so AddRecord and Finish can call it unconditionally.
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
  // A child without an open record is dropped, which also covers calls made after Finish.
  if (record_.empty()) return;
  if (!recordHasChildren_) {
    text_ += '>';
    text_ += kCrLf;
    recordHasChildren_ = true;
  }
  const size_t n = std::strlen(name);
  text_ += '<';
  text_.append(name, n);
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
  // The view's length comes from the end pointer, so the digits need no terminator.
  AddChild(name, std::string_view(buf, static_cast<size_t>(WriteDecimal(buf, value) - buf)));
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
  AppendEscaped(text_, name, true, cls_);
  text_ += "\"/>";
  text_ += kCrLf;
}

void TextListBuilder::Finish() {
  // Text and Length both come through here; the flag keeps the endings from being written twice.
  if (finished_ || !rootOpen_) return;
  CloseRecord();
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
  Finish();
  return std::move(text_);
}
