/*
 * Loads channel list files and feeds them to the list parsers, telling a list's kind by name or
 * markup and wording each failure as text. ReadListText copies what ReadListBuffer loads, and both
 * ParseListText overloads end in one switch that picks the parser. DescribeXmlError parses the
 * text again, but only after a parser has failed. Nothing is kept between calls, and *error is
 * written only on failure.
 */
#include "offline/offline_lists.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>

#include "channels/list_parsers.h"
#include "fetch/read_list_file.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "xml/xml_doc.h"

namespace {

std::string BaseName(const std::string& path) {
  // Either separator counts, whichever comes last; a path that ends in one gives an empty name.
  size_t p = path.find_last_of("/\\");
  return p == std::string::npos ? path : path.substr(p + 1);
}

// Moves every "offset N" in a parser message back by `by` bytes.
std::string ShiftOffsets(const std::string& message, uint32_t by) {
  static const char kWord[] = "offset ";
  std::string out;
  size_t pos = 0;
  for (size_t p; (p = message.find(kWord, pos)) != std::string::npos;) {
    // sizeof counts the terminating NUL, hence the - 1: p now stands on the first digit.
    p += sizeof kWord - 1;
    size_t end = p;
    while (end < message.size() && message[end] >= '0' && message[end] <= '9') ++end;
    out.append(message, pos, p - pos);
    if (end > p) {
      // With `by` 3, "offset 23" becomes "offset 20". The subtraction is done in signed 64 bits,
      // so an offset inside the wrapper's start tag goes negative and is clamped to 0.
      long long v = std::atoll(message.substr(p, end - p).c_str()) - by;
      out += std::to_string(v < 0 ? 0 : v);
    }
    // Moves past the word even when no digits follow, so the search cannot find the same place
    // twice.
    pos = end;
  }
  out.append(message, pos, std::string::npos);
  return out;
}

}  // namespace

std::string DescribeXmlError(const std::string& text) {
  CXmlDoc doc;
  if (doc.SetText(text.c_str(), text.size())) return "";
  const std::string message = doc.ErrorText();
  if (message != "Root element has sibling") return message;
  // That message replaces the scan's own first error. Parsed inside a wrapper
  // element, the text shows that error again, at offsets three bytes on.
  CXmlDoc wrapped;
  // In "<Channels><Channel/></Chanels>" the bad end tag is at 20; behind "<r>" it is reported at
  // 23 and shifted back.
  if (!wrapped.SetText(("<r>" + text + "</r>").c_str())) {
    std::string first = ShiftOffsets(wrapped.ErrorText(), 3);
    // A message naming 'r' may be about the wrapper, which the caller never wrote, so the sibling
    // message is used instead.
    if (first.find("'r'") == std::string::npos) return first;
  }
  // Two top-level elements and nothing else wrong: say where the second starts.
  doc.FindElement();
  // Navigation still works on the document whose SetText failed. The call above lands on the first
  // top-level element, this one on the second: offset 4 in "<a/><b/>".
  if (doc.FindElement() && doc.Record(doc.CurrentPosition()) != nullptr) {
    return message + " at offset " + std::to_string(doc.Record(doc.CurrentPosition())->start);
  }
  return message;
}

const char* ListKindName(ListKind kind) {
  switch (kind) {
    case ListKind::kFixed:
      return "fixed";
    case ListKind::kTimeVary:
      return "timevary";
    case ListKind::kFrequent:
      return "frequentvary";
    case ListKind::kUnknown:
      break;
  }
  return "unknown";
}

ListKind ListKindFromFileName(const std::string& path) {
  const std::string name = BaseName(path);
  // The order decides when a name holds several words: "fixed_timevary.xml" is time-varying. Case
  // matters.
  if (name.find("frequentvary") != std::string::npos) return ListKind::kFrequent;
  if (name.find("timevary") != std::string::npos) return ListKind::kTimeVary;
  if (name.find("fixed") != std::string::npos) return ListKind::kFixed;
  return ListKind::kUnknown;
}

ListKind ListKindFromContent(const std::string& text) {
  CXmlDoc doc;
  if (!doc.SetText(text.c_str()) || !doc.FindElement("Channels")) return ListKind::kUnknown;
  for (const char* a : {"fixedTimeStamp", "varyTimeStamp", "idleCyc"}) {
    // One filled attribute is enough; an empty one counts as absent.
    if (!doc.GetAttribute(a).empty()) return ListKind::kFrequent;
  }
  // Goes down into "Channels", so that the next search runs over its children.
  doc.EnterElement();
  if (!doc.FindElement("Channel")) return ListKind::kUnknown;
  // Tested before the attribute, so a "Channel" with both forms of "ID" counts as fixed.
  if (doc.FindChildElement("ID")) return ListKind::kFixed;
  if (!doc.GetAttribute("ID").empty()) return ListKind::kTimeVary;
  return ListKind::kUnknown;
}

bool ReadListText(const std::string& nativePath, std::string* text, std::string* error) {
  ListBuffer raw;
  if (!ReadListBuffer(nativePath, &raw, error)) return false;
  try {
    // The copy ends at the first NUL byte and needs a second block of memory while raw still holds
    // the first.
    text->assign(raw.data());
  } catch (const std::bad_alloc&) {
    *error = "out of memory";
    return false;
  }
  return true;
}

bool ReadListBuffer(const std::string& nativePath, ListBuffer* text, std::string* error) {
  std::string status;
  // The reader takes the system's form of a full path (a name without a
  // backslash would be taken from the executable's folder).
  std::error_code ec;
  std::string full = std::filesystem::absolute(nativePath, ec).string();
  if (ec) full = nativePath;
  ListBuffer raw = ReadListFile(plat::FromNativePath(full), &status);
  if (!raw) {
    // The reader gives no exact cause, so the path is examined afterwards; the unpack status is
    // consulted only for an existing path that is no directory.
    if (!plat::PathExists(nativePath)) {
      *error = "no such file";
    } else if (plat::IsDirectory(nativePath)) {
      *error = "is a directory";
    } else if (status.find(kStatusUnpackFailed) != std::string::npos) {
      *error = "not a readable gzip file (decompression gave no bytes)";
    } else {
      *error = "cannot be opened, is empty or does not fit in memory";
    }
    return false;
  }
  *text = std::move(raw);
  return true;
}

bool ParseListText(CChannelStore& store, ListTaskFields& task, ListKind kind,
                   const std::string& text, const char* fileName, std::string* error) {
  return ParseListText(store, task, kind, text.c_str(), fileName, error);
}

bool ParseListText(CChannelStore& store, ListTaskFields& task, ListKind kind, const char* text,
                   const char* fileName, std::string* error) {
  bool ok = false;
  switch (kind) {
    case ListKind::kFixed:
      ok = ParseFixedList(store, task, text, fileName);
      break;
    case ListKind::kTimeVary:
      ok = ParseTimeVaryList(store, task, text, std::strlen(text), fileName);
      break;
    case ListKind::kFrequent:
      ok = ParseFrequentList(store, task, text, fileName);
      break;
    case ListKind::kUnknown:
      *error = "unknown kind of list";
      // Returns before any parser runs, leaving store and task as they were.
      return false;
  }
  if (ok) return true;
  std::string xmlError = DescribeXmlError(text != nullptr ? text : "");
  // Well-formed text that the parser still refused is put down to its root element.
  if (!xmlError.empty()) {
    *error = "not well-formed XML: " + xmlError;
  } else {
    *error = "no \"Channels\" element at the top level";
  }
  return false;
}
