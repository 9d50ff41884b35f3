// The end of a composition: the diagnostic copy, the log lines and OnGet.
#include <algorithm>
#include <cstdint>
#include <string>

#include "channels/channel_store.h"
#include "channels/host_events.h"
#include "compose/composition.h"
#include "diag/log.h"
#include "fetch/cache_folder.h"
#include "platform/crt.h"
#include "platform/file.h"
#include "platform/types.h"

namespace {

// "%s 完成合成频道列表,len=%u"
constexpr char kLogDone[] =
    "%s \xcd\xea\xb3\xc9\xba\xcf\xb3\xc9\xc6\xb5\xb5\xc0\xc1\xd0\xb1\xed,len=%u";
constexpr char kLive[] = "\xd6\xb1\xb2\xa5";      // "直播"
constexpr char kOnDemand[] = "\xb5\xe3\xb2\xa5";  // "点播"

// Best-effort copy of the composed list into the cache folder. The file is
// created exclusively, so that nothing planted at its name (a symbolic link
// to another file) is ever written through; whatever already has the name (a
// copy of the same second, or a planted link) is removed first, so that the
// new copy replaces it as emptying and rewriting the file would.
void WriteDiagnosticCopy(const std::string& path, const char* text, size_t length) {
  plat::File file;
  if (!file.Open(path, plat::GENERIC_WRITE, 0, plat::CREATE_NEW, plat::OPEN_NO_SYMLINK)) {
    const LONG why = plat::LastError();
    if (why != ERROR_FILE_EXISTS && why != ERROR_ALREADY_EXISTS) return;
    plat::DeleteFile(path);  // removes a link itself, never its target
    if (!file.Open(path, plat::GENERIC_WRITE, 0, plat::CREATE_NEW, plat::OPEN_NO_SYMLINK)) return;
  }
  constexpr size_t kChunk = size_t{1} << 30;
  for (size_t done = 0; done < length;) {
    const uint32_t n = static_cast<uint32_t>(std::min(kChunk, length - done));
    uint32_t written = 0;
    if (!file.Write(text + done, n, &written) || written == 0) return;
    done += written;
  }
}

}  // namespace

void EndComposition(CChannelStore& store, const ComposeContext& context, const char* text,
                    size_t length, size_t published) REQUIRES(store.Lock()) {
  const bool live = context.live;
  const std::string copyPath = GetCacheFolder() + "\\" +
                               plat::FormatString(live ? "live_list%d.xml" : "vod_list%d.xml",
                                                  static_cast<int>(plat::Time()));
  if (LogEnabled()) WriteDiagnosticCopy(copyPath, text, length);
  LogLine("channellist_state", kLogDone, live ? kLive : kOnDemand, static_cast<unsigned>(length));
  store.DumpGroups();
  if (published != 0 && context.events != nullptr) context.events->Fire_OnGet(text);
}
