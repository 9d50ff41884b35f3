// Reading a cached list file whole (gunzipped when its name says ".gz"), the
// fallback to the old copy after a failed download, and the status texts that
// tell how a fetch went. All texts are code page 936 bytes.
#pragma once

#include <cstdint>
#include <string>

#include "fetch/list_buffer.h"

// Download parts of a fetch's status text.
// "下载成功,"
inline constexpr char kStatusDownloadOk[] = "\xcf\xc2\xd4\xd8\xb3\xc9\xb9\xa6,";
// "下载失败,尝试从老文件读数据."
inline constexpr char kStatusDownloadFailed[] =
    "\xcf\xc2\xd4\xd8\xca\xa7\xb0\xdc,\xb3\xa2\xca\xd4\xb4\xd3\xc0\xcf\xce\xc4\xbc\xfe\xb6\xc1\xca"
    "\xfd\xbe\xdd.";

// Read parts, appended by ReadListFile and ReadOldListFile.
// "解压成功": read and decompressed
inline constexpr char kStatusUnpacked[] = "\xbd\xe2\xd1\xb9\xb3\xc9\xb9\xa6";
// "但打开文件失败": the file cannot be opened, is empty or cannot be held in memory
inline constexpr char kStatusOpenFailed[] =
    "\xb5\xab\xb4\xf2\xbf\xaa\xce\xc4\xbc\xfe\xca\xa7\xb0\xdc";
// "但解压失败": decompression gave no bytes
inline constexpr char kStatusUnpackFailed[] = "\xb5\xab\xbd\xe2\xd1\xb9\xca\xa7\xb0\xdc";
// "文件不存在,": there is no old copy
inline constexpr char kStatusNoOldFile[] = "\xce\xc4\xbc\xfe\xb2\xbb\xb4\xe6\xd4\xda,";

// Reads the file at `path` (system form) whole and, when the path contains
// ".gz", gunzips it. Returns an owned text (its size counts the bytes before
// the terminating NUL, for text that may itself hold NUL bytes) or an empty
// one, and appends the read part to *status: nothing for a plain file read,
// otherwise one of the texts above.
ListBuffer ReadListFile(const std::string& path, std::string* status);

// Why a read gave no text, for the tools that tell a person. The status texts
// above stay as they are; this only tells the cases apart that they share.
enum class ReadFailure {
  kNone,      // a text was returned
  kOpen,      // the file cannot be opened, is empty or cannot be held in memory
  kNoBytes,   // decompression gave no bytes (damaged or empty gzip)
  kTooLarge,  // the decoded list exceeds the 256 MiB limit
};
// A short English line for a person, e.g. "the decoded list exceeds the
// 256 MiB limit"; empty for kNone.
const char* ReadFailureText(ReadFailure why);

// ReadListFile that also says why it gave no text (`why` may be null) and,
// when `raw` is not null and a text is returned, hands over the bytes of the
// file as read (compressed), for keeping a copy of exactly what was decoded.
ListBuffer ReadListFile(const std::string& path, std::string* status, ReadFailure* why,
                        ListBuffer* raw = nullptr);

// After a failed download: sets *status to kStatusDownloadFailed and reads the
// old copy at `path` with ReadListFile, or appends kStatusNoOldFile and returns
// an empty text when there is none.
ListBuffer ReadOldListFile(const std::string& path, std::string* status);
// The same, handing over the old copy's bytes as read with a text (see above).
ListBuffer ReadOldListFile(const std::string& path, std::string* status, ListBuffer* raw);
