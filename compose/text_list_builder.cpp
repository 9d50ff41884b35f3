#include "compose/text_list_builder.h"

#include <charconv>
#include <cstring>

namespace {

constexpr char kCrLf[] = "\r\n";

void AppendInt(std::string& out, int value) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

}  // namespace

void AppendEscaped(std::string& out, std::string_view value, bool attribute) {
  size_t start = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    const char* ref = nullptr;
    switch (value[i]) {
      case '<':
        ref = "&lt;";
        break;
      case '&':
        ref = "&amp;";
        break;
      case '>':
        ref = "&gt;";
        break;
      case '"':
        if (attribute) ref = "&quot;";
        break;
      case '\'':
        if (attribute) ref = "&apos;";
        break;
      default:
        break;
    }
    if (ref == nullptr) continue;
    out.append(value.data() + start, i - start);
    out.append(ref);
    start = i + 1;
  }
  out.append(value.data() + start, value.size() - start);
}

TextListBuilder::TextListBuilder(size_t expectedBytes) {
  if (expectedBytes) text_.reserve(expectedBytes);
}

void TextListBuilder::Begin(const char* declaration, const char* rootName) {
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
    AppendEscaped(text_, value, false);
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
  AppendEscaped(text_, name, true);
  text_ += "\"/>";
  text_ += kCrLf;
}

void TextListBuilder::Finish() {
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
