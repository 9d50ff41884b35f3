#include "standins/list_body.h"

#include "standins/gunzip.h"
#include "standins/gzip_check.h"

namespace sib {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// True when `s` at `pos` holds `word` (lower case) in any case, followed by a
// character that cannot continue a name.
bool WordAt(std::string_view s, size_t pos, std::string_view word) {
  if (s.size() - pos < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (Lower(s[pos + i]) != word[i]) return false;
  }
  if (pos + word.size() == s.size()) return true;
  char next = s[pos + word.size()];
  return IsSpace(next) || next == '>' || next == '/' || next == '[';
}

size_t SkipSpace(std::string_view s, size_t pos) {
  while (pos < s.size() && IsSpace(s[pos])) ++pos;
  return pos;
}

// Past the first `end` at or after `pos`; npos when there is none.
size_t SkipPast(std::string_view s, size_t pos, std::string_view end) {
  size_t at = s.find(end, pos);
  return at == std::string_view::npos ? at : at + end.size();
}

// The part of a text the root check looks at, as much as GzipCheck keeps, so
// that both ways to the verdict agree.
std::string_view Head(std::string_view text) { return text.substr(0, GzipCheck::kHeadBytes); }

}  // namespace

bool LooksLikeListText(std::string_view body) {
  size_t pos = body.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  pos = SkipSpace(body, pos);
  if (pos >= body.size() || body[pos] != '<') return false;
  // Through the prolog to the first element; each step moves forward.
  while (pos < body.size() && body[pos] == '<') {
    std::string_view rest = body.substr(pos);
    if (rest.substr(0, 4) == "<!--") {
      pos = SkipPast(body, pos + 4, "-->");
    } else if (rest.substr(0, 2) == "<?") {
      pos = SkipPast(body, pos + 2, "?>");
    } else if (rest.substr(0, 2) == "<!") {
      if (WordAt(body, pos + 2, "doctype") && WordAt(body, SkipSpace(body, pos + 9), "html")) {
        return false;
      }
      pos = SkipPast(body, pos + 2, ">");
    } else {
      return !(WordAt(body, pos + 1, "html") || WordAt(body, pos + 1, "head") ||
               WordAt(body, pos + 1, "body"));
    }
    if (pos == std::string_view::npos) return true;  // a prolog cut short is no HTML page
    pos = SkipSpace(body, pos);
  }
  return true;
}

bool BeginsWithChannels(std::string_view text) {
  size_t pos = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  for (;;) {
    pos = SkipSpace(text, pos);
    if (pos >= text.size() || text[pos] != '<') return false;
    std::string_view rest = text.substr(pos);
    if (rest.substr(0, 4) == "<!--") {
      pos = SkipPast(text, pos + 4, "-->");
    } else if (rest.substr(0, 2) == "<?") {
      pos = SkipPast(text, pos + 2, "?>");
    } else if (rest.substr(0, 9) == "<!DOCTYPE") {
      // Through its closing '>', past an internal subset in brackets.
      size_t close = text.find_first_of("[>", pos + 9);
      if (close != std::string_view::npos && text[close] == '[') {
        close = text.find(']', close);
        if (close != std::string_view::npos) close = text.find('>', close);
      }
      pos = close == std::string_view::npos ? close : close + 1;
    } else {
      // The root element: exactly "Channels", then the end of the name.
      constexpr std::string_view kRoot = "<Channels";
      if (rest.substr(0, kRoot.size()) != kRoot || rest.size() == kRoot.size()) return false;
      const char next = rest[kRoot.size()];
      return IsSpace(next) || next == '>' || next == '/';
    }
    if (pos == std::string_view::npos) return false;
  }
}

ListBody CheckListBody(const std::string& fileName, std::string_view body,
                       const GzipCheck* arrived) {
  if (fileName.find(".gz") == std::string::npos) return ListBody::kAccepted;
  const bool list = fileName.find(".xml.gz") != std::string::npos;
  if (LooksGzip(body)) {
    if (arrived != nullptr) {
      if (!arrived->Complete()) return ListBody::kDamagedGzip;
      return !list || BeginsWithChannels(arrived->Head()) ? ListBody::kAccepted
                                                          : ListBody::kNotAList;
    }
    std::string unpacked;
    if (!Gunzip(body, &unpacked, kMaxText)) return ListBody::kDamagedGzip;
    return !list || BeginsWithChannels(Head(unpacked)) ? ListBody::kAccepted : ListBody::kNotAList;
  }
  if (!LooksLikeListText(body)) return ListBody::kNotListText;
  return !list || BeginsWithChannels(Head(body)) ? ListBody::kAccepted : ListBody::kNotAList;
}

}  // namespace sib
