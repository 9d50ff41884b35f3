#include "platform/ini_syntax.h"

namespace plat::detail {
namespace {

bool IsBlank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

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

IniFile ParseIni(std::string_view text, const uint8_t* lead) {
  IniFile file;
  std::map<std::string, std::string>* current = nullptr;  // null: no section or a repeated one
  size_t pos = 0;
  while (pos < text.size()) {
    // One line, stepping by characters; remember the first '=' and the last ']'.
    size_t start = pos, eq = std::string_view::npos, close = std::string_view::npos;
    while (pos < text.size() && text[pos] != '\n') {
      size_t n = CharLen(text, pos, lead);
      if (n == 1 && text[pos] == '=' && eq == std::string_view::npos) eq = pos - start;
      if (n == 1 && text[pos] == ']') close = pos - start;
      pos += n;
    }
    std::string_view raw = text.substr(start, pos - start);
    if (pos < text.size()) ++pos;  // the line feed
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
