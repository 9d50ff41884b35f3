// The viewer context that each composition filters with: the viewer's region
// from the registry and the total use time from the statistics INI file.
// Both are written into the store; compositions are their only writers.
#pragma once

#include <cstdint>

class CChannelStore;

// Registry key (under HKEY_CLASSES_ROOT) that holds the viewer's region.
inline constexpr char kRegionKey[] = "Zelvo.VORL";
// Statistics file, looked up in the Windows directory.
inline constexpr char kStatisticsFile[] = "kivnetwork.ini";

// Reads "country", "area", "province", "city" and "net" of the region key and
// rebuilds the combined region text ("country/area/province/city/net", each
// empty part left out with its "/"). A value counts only when it is REG_SZ or
// REG_EXPAND_SZ of 1 to 39 bytes with its zero; one that does not count keeps
// its stored field and adds nothing to the combined text. False (and nothing
// changed) when the key cannot be opened.
bool RefreshViewerRegion(CChannelStore& store);

// Reads "totalusedsec" from section "stat" (live family) or "vstat"
// (on-demand family) of the statistics file, default 0, stores it as the
// store's used seconds and returns it.
int64_t ReadUsedSeconds(CChannelStore& store, bool live);

// The use time as a composition reads it again for every entry it does not
// publish (the value is logged, and the entries after it are judged with it).
// Each Read is as fresh as a read of the statistics file, within one tick of
// the platform clock: the file is read again whenever the clock has moved
// since the last read, and within the same tick the last value stands. A
// change to the file is therefore seen by the entries that follow it, as with
// a read per entry; only a change made in the very millisecond of the last
// read waits for the next one, and no writer of the file can tell that apart
// from a change made a moment later, since nothing ties the composer's
// progress to its clock. Tens of thousands of hidden channels thus cost a few
// reads instead of one each.
class UsedSecondsReader {
 public:
  UsedSecondsReader(CChannelStore& store, bool live) : store_(store), live_(live) {}
  // The used seconds, also stored as the store's (ReadUsedSeconds).
  int64_t Read();

 private:
  CChannelStore& store_;
  const bool live_;
  bool read_ = false;
  uint32_t tick_ = 0;
  int64_t seconds_ = 0;
};
