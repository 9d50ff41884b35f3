// Settings of the stand-in sibling libraries, read from the registry of the
// prefix given by the environment (KIV_PREFIX, as for every process), under the
// library's own key:
//   HKEY_CLASSES_ROOT\Zelvo.VORL        (file service)
//   HKEY_CLASSES_ROOT\zelvo\XMLFactory  (download module)
// Named values (REG_SZ; the numbers may also be REG_DWORD):
//   "source"           base URL of the list files (http://, https:// or file://),
//                      at most kMaxSourceBytes; default (only when there is no
//                      such value): the installed samples folder as a file URL
//   "connect_timeout"  seconds to establish a connection (default 15)
//   "low_speed_time"   seconds without a single byte before a download is
//                      abandoned (default 30)
//   "total_timeout"    seconds a whole download may take, from the first try to
//                      connect (host-name resolution included) to the last byte,
//                      however steadily the bytes come (default 300)
// Each number is taken between 1 and 3600; other values give the default.
// The default value of each key is the library's path, used by the channel-list
// library to find it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sib {

// The longest "source" value the stand-ins read (bytes, without the
// terminating zero); kiv_register_siblings refuses a longer one.
constexpr size_t kMaxSourceBytes = 2047;

struct Settings {
  std::string source;
  // Not empty when the key names a source that cannot be read (too long, not
  // a string): the stand-ins then fail every download with this reason rather
  // than fetch from the default source.
  std::string error;
  long connectTimeoutSec = 15;
  long lowSpeedTimeSec = 30;
  long totalTimeoutSec = 300;
};

Settings ReadSettings(const char* registryKey);

// The source when the key names none: the installed samples folder as a file
// URL (on Windows: the "samples" folder beside the stand-in library).
std::string DefaultSource();

// True for a bare file name: not empty and without '/', '\\' or "..". Any
// other name could leave the source folder (a file URL decodes "%2F") or the
// cache folder, and is refused.
bool IsPlainFileName(const char* fileName);

// The file's URL: the base, a slash unless the base ends in one, and the file
// name with every byte outside [A-Za-z0-9-._~] percent-encoded.
std::string FileUrl(const std::string& base, const char* fileName);

// The URL with any user name and password replaced by "***", for messages that
// the host may show or log.
std::string RedactUrl(const std::string& url);

}  // namespace sib
