// Reading and parsing list files outside the service, for the offline tools:
// the same reader and parsers as the service, with errors spelt out.
#pragma once

#include <string>

#include "channels/channel_store.h"
#include "channels/list_header.h"
#include "fetch/list_buffer.h"

enum class ListKind { kUnknown, kFixed, kTimeVary, kFrequent };

// "fixed", "timevary", "frequentvary" or "unknown".
const char* ListKindName(ListKind kind);

// From the file name: "frequentvary", "timevary" or "fixed" in its last path
// component (as in "channels_fixed_en.xml.gz"); kUnknown when none occurs.
ListKind ListKindFromFileName(const std::string& path);

// From the content of a well-formed list: a root "Channels" with version
// stamps or an idle cycle is a frequently-varying list; otherwise the first
// "Channel" tells: an "ID" child element means the fixed list, an "ID"
// attribute with "pro" children or no children the time-varying list.
// kUnknown when the root is not "Channels" or no rule applies.
ListKind ListKindFromContent(const std::string& text);

// Reads a list file (native path, relative ones from the current directory)
// whole, gunzipped when its name says ".gz", the way the service reads its
// cache. False with the reason in *error. Paths go through the platform's
// conversion, which honours the double-byte characters of the ANSI code page:
// read files while that code page is single-byte when their paths may hold
// non-ASCII characters (see COfflinePrefix).
bool ReadListText(const std::string& nativePath, std::string* text, std::string* error);
// The same, handing over the reader's own buffer (no copy).
bool ReadListBuffer(const std::string& nativePath, ListBuffer* text, std::string* error);

// Why `text` is not well-formed XML, with byte offsets ("" when it is): the
// document library's message, or, where that message only says that the root
// has a sibling, the scan error that led to it.
std::string DescribeXmlError(const std::string& text);

// Parses `text` as a list of `kind` into the store with the service's parser.
// False with the reason in *error: the XML error with its offset, or the
// missing "Channels" root.
bool ParseListText(CChannelStore& store, ListTaskFields& task, ListKind kind,
                   const std::string& text, const char* fileName, std::string* error);
// The same for a NUL-terminated text, which the parser reads in place.
bool ParseListText(CChannelStore& store, ListTaskFields& task, ListKind kind, const char* text,
                   const char* fileName, std::string* error);
