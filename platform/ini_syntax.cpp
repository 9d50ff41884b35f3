#include "platform/ini_syntax.h"

namespace plat::detail {
namespace {

bool IsBlank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r') || c == 0x1A; }

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

void AppendUtf8(std::string* out, uint32_t u) {
  if (u < 0x80) {
    *out += static_cast<char>(u);
  } else if (u < 0x800) {
    *out += static_cast<char>(0xC0 | (u >> 6));
    *out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    *out += static_cast<char>(0xE0 | (u >> 12));
    *out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (u >> 18));
    *out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

// UTF-16 after its mark; a surrogate without its partner becomes U+FFFD, an odd
// last byte is dropped.
std::string Utf16ToUtf8(std::string_view b, bool bigEndian) {
  std::string out;
  auto unit = [&](size_t i) -> uint32_t {
    uint8_t hi = static_cast<uint8_t>(b[bigEndian ? i : i + 1]);
    uint8_t lo = static_cast<uint8_t>(b[bigEndian ? i + 1 : i]);
    return static_cast<uint32_t>(hi << 8 | lo);
  };
  for (size_t i = 0; i + 1 < b.size(); i += 2) {
    uint32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < b.size()) {
      uint32_t v = unit(i + 2);
      if (v >= 0xDC00 && v <= 0xDFFF) {
        AppendUtf8(&out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
        i += 2;
        continue;
      }
    }
    AppendUtf8(&out, u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
  }
  return out;
}

// Length of the character at s[i].
size_t CharLen(std::string_view s, size_t i, const uint8_t* lead) {
  return lead[static_cast<unsigned char>(s[i])] && i + 1 < s.size() ? 2 : 1;
}

// Drops surrounding white space. Trail bytes of the double-byte code pages are
// never white space, so the end can be trimmed byte by byte.
std::string_view Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && IsBlank(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

std::string_view CutAtNul(std::string_view s) {
  size_t z = s.find('\0');
  return z == std::string_view::npos ? s : s.substr(0, z);
}

}  // namespace

std::string FoldIniName(std::string_view name, const uint8_t* lead) {
  std::string out(CutAtNul(Trim(name)));
  out = std::string(Trim(out));
  for (size_t i = 0; i < out.size();) {
    size_t n = CharLen(out, i, lead);
    if (n == 1 && out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
    i += n;
  }
  return out;
}

std::string_view UnquoteIniValue(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    return v.substr(1, v.size() - 2);
  }
  return v;
}

std::string DecodeIniText(std::string bytes, bool* utf8) {
  *utf8 = true;
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) return bytes.substr(3);
  if (bytes.rfind("\xFF\xFE", 0) == 0) return Utf16ToUtf8(std::string_view(bytes).substr(2), false);
  if (bytes.rfind("\xFE\xFF", 0) == 0) return Utf16ToUtf8(std::string_view(bytes).substr(2), true);
  *utf8 = false;
  return bytes;
}

IniFile ParseIni(std::string_view text, const uint8_t* lead) {
  IniFile file;
  std::map<std::string, std::string>* current = nullptr;  // null: no section or a repeated one
  size_t pos = 0;
  while (pos < text.size()) {
    // One line, stepping by characters; remember the first '=' and the last ']'.
    size_t start = pos, eq = std::string_view::npos, close = std::string_view::npos;
    while (pos < text.size() && !IsLineEnd(text[pos])) {
      size_t n = CharLen(text, pos, lead);
      if (n == 1 && text[pos] == '=' && eq == std::string_view::npos) eq = pos - start;
      if (n == 1 && text[pos] == ']') close = pos - start;
      pos += n;
    }
    std::string_view raw = text.substr(start, pos - start);
    if (pos < text.size()) ++pos;  // the line end (a CR LF's LF ends an empty line)
    size_t lead0 = 0;
    while (lead0 < raw.size() && IsBlank(static_cast<unsigned char>(raw[lead0]))) ++lead0;
    if (lead0 == raw.size() || raw[lead0] == ';') continue;
    if (raw[lead0] == '[') {
      if (close == std::string_view::npos || close < lead0) continue;
      std::string name = FoldIniName(raw.substr(lead0 + 1, close - lead0 - 1), lead);
      auto [it, added] = file.sections.try_emplace(std::move(name));
      current = added ? &it->second : nullptr;
      continue;
    }
    if (eq == std::string_view::npos || current == nullptr) continue;
    std::string key = FoldIniName(raw.substr(0, eq), lead);
    current->try_emplace(std::move(key), CutAtNul(Trim(raw.substr(eq + 1))));
  }
  return file;
}

}  // namespace plat::detail
