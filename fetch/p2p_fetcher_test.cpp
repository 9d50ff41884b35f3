/*
 * Drives the file-service fetcher from end to end: the built service library downloads from a
 * loopback server into a cache folder inside a temporary prefix. The tests then compare the text,
 * the status, the bytes left in the cache, the requests the server logged and the events raised.
 * Registry values are written before LoadFileService, because the load finds the library through
 * them. Download tests share one fixture; the progress tests at the end need no library and call
 * OnFetchProgress directly, each on a fetcher of its own.
 */
#include "fetch/p2p_fetcher.h"

#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "fetch/cache_folder.h"
#include "fetch/fetcher_test_support.h"
#include "fetch/read_list_file.h"
#include "fetch/test_http_server.h"
#include "platform/paths.h"
#include "platform/testing/path_overrides.h"
#include "platform/testing/temp_prefix.h"
#include "standins/vorl.h"

namespace {

using kivtest::Reply;
using kivtest::Route;

// A status is the download's part followed by the reader's part, so the expected texts are joined
// in that order. kOldOk is a failed download with an old copy unpacked; kNoOld is a failed
// download with no old copy to read.
const std::string kOk = std::string(kStatusDownloadOk) + kStatusUnpacked;
const std::string kOldOk = std::string(kStatusDownloadFailed) + kStatusUnpacked;
const std::string kNoOld = std::string(kStatusDownloadFailed) + kStatusNoOldFile;

// The outcome of one fetch, copied out so that it can be checked after the buffer is gone. present
// tells a missing text from an empty one.
struct Fetched {
  bool present = false;
  bool callerFrees = false;
  std::string text;
};

// Takes the buffer over, so an owned text ends with this call, after it has been copied. owned()
// is read for a missing text too, since an empty result must not claim ownership. The copy stops
// at the first zero byte, as data() is read as a C string.
Fetched Take(ListBuffer t) {
  Fetched f;
  f.callerFrees = t.owned();
  if (t) {
    f.present = true;
    f.text = t.data();
  }
  return f;
}

// Two tests need the lookup by bare name to fail. A copy installed on the machine would make it
// succeed, so they skip when this returns true.
bool VorlOnSystemPath() {
  void* h = dlopen("libvorl.so", RTLD_NOW | RTLD_LOCAL);
  if (h != nullptr) dlclose(h);
  return h != nullptr;
}

class P2PFetcherTest : public ::testing::Test {
 protected:
  // Leaves the library unloaded: some tests need the fetcher without one, and others register a
  // different library or source first.
  void SetUp() override { ASSERT_TRUE(server_.ok()); }

  // Points the registry at the built file service and the server, and loads it.
  void UseFileService(const std::string& lowSpeedTime = "2") {
    // Written before the load, which takes the library's path from here. The default time-out
    // keeps a stalled download short; tests where something else must end the download pass a
    // large value such as 60.
    kivtest::RegisterSibling(CFileServiceLib::kRegistryKey, KIV_TEST_VORL, server_.BaseUrl(),
                             lowSpeedTime);
    fetcher_.LoadFileService();
    ASSERT_TRUE(fetcher_.HasFileService());
  }

  Fetched Fetch(const char* name) { return Take(fetcher_.Fetch(name)); }

  // The fetcher builds its cache paths with a backslash, so the whole path is converted to reach
  // the same file with native calls.
  static std::string CacheNative(const std::string& name) {
    return plat::ToNativePath(GetCacheFolder() + "\\" + name);
  }

  // Names in the cache folder that are temporary download files.
  static int PartFiles() {
    // A cache folder that does not exist yet makes opendir fail, and the count stays 0.
    int n = 0;
    std::string dir = plat::ToNativePath(GetCacheFolder());
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d)) {
        if (std::strstr(e->d_name, ".part-") != nullptr) ++n;
      }
      closedir(d);
    }
    return n;
  }

  kivtest::TempPrefix prefix_;
  kivtest::PrefixEnv env_{prefix_.dir()};
  kivtest::LoopbackHttpServer server_;
  // Declared before fetcher_, which keeps a plain pointer to it: the fetcher is destroyed first
  // and never outlives its event receiver.
  kivtest::RecordingEvents events_;
  CP2PFetcher fetcher_{&events_};
};

TEST_F(P2PFetcherTest, DownloadsIntoTheCacheAndReturnsTheText) {
  UseFileService();
  const std::string text = kivtest::ListText("fixed", 20000);
  const std::string gz = kivtest::Gzip(text);
  server_.Set("/channels_fixed.xml.gz", Route{Reply::kServe, gz, "\"v1\"", ""});

  Fetched f = Fetch("channels_fixed.xml.gz");
  ASSERT_TRUE(f.present);
  EXPECT_TRUE(f.callerFrees);
  EXPECT_EQ(f.text, text);
  EXPECT_EQ(fetcher_.StatusText(), kOk);
  // The cache holds the gzip bytes as they were sent; the unpacking happens on each read.
  EXPECT_EQ(kivtest::ReadNative(CacheNative("channels_fixed.xml.gz")), gz);
  EXPECT_EQ(PartFiles(), 0);
  EXPECT_TRUE(events_.HasState(kVorlStart));
  EXPECT_TRUE(events_.HasState(kVorlDone));
  std::vector<double> progress = events_.Progress();
  ASSERT_FALSE(progress.empty());
  // A single unfinished file would show 1/3. The last report has done equal to total, which ends
  // the first cycle before the thirds are applied, so the ratio is 1.0.
  EXPECT_DOUBLE_EQ(progress.back(), 1.0);
  EXPECT_FALSE(fetcher_.InFirstCycle());
}

// Every kind of failed download: the last good copy is served and stays as it
// was; without one the fetch gives null. Nothing is left half-written.
TEST_F(P2PFetcherTest, FailedDownloadsFallBackToTheOldCopy) {
  UseFileService("1");
  const std::string fresh = kivtest::ListText("fresh", 30000);
  const std::string freshGz = kivtest::Gzip(fresh);
  // The rows fail at different stages: no such file, a connection reset, a body that stops coming,
  // and two answers that are complete as HTTP but hold no whole gzip stream, one cut at 6/10 of
  // its bytes and one empty. Those two can be told only by looking at the body.
  struct Case {
    const char* what;
    Route route;
  } cases[] = {
      {"404", Route{Reply::kNotFound, "", "", ""}},
      {"reset", Route{Reply::kResetMidBody, freshGz, "", ""}},
      {"stall", Route{Reply::kStall, freshGz, "", ""}},
      {"cut-gzip", Route{Reply::kServe, freshGz.substr(0, freshGz.size() * 6 / 10), "", ""}},
      {"empty", Route{Reply::kServe, "", "", ""}},
  };
  int n = 0;
  for (const Case& c : cases) {
    for (bool withOld : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (withOld ? " with old copy" : " without old copy"));
      // Each run gets a name of its own, list0 to list9, so none finds the cached copy or the
      // request count of an earlier one.
      std::string name = "list" + std::to_string(n++) + ".xml.gz";
      server_.Set("/" + name, c.route);
      const std::string old = kivtest::ListText("old", 5000);
      const std::string oldGz = kivtest::Gzip(old);
      if (withOld) kivtest::WriteNative(CacheNative(name), oldGz);

      Fetched f = Fetch(name.c_str());
      if (withOld) {
        ASSERT_TRUE(f.present);
        EXPECT_TRUE(f.callerFrees);
        EXPECT_EQ(f.text, old);
        EXPECT_EQ(fetcher_.StatusText(), kOldOk);
        // Compared as raw bytes: a failed download must leave the old file untouched, not merely
        // readable.
        EXPECT_EQ(kivtest::ReadNative(CacheNative(name)), oldGz);
      } else {
        EXPECT_FALSE(f.present);
        EXPECT_FALSE(f.callerFrees);
        EXPECT_EQ(fetcher_.StatusText(), kNoOld);
        EXPECT_FALSE(kivtest::NativeExists(CacheNative(name)));
      }
      EXPECT_EQ(PartFiles(), 0);
      // One request for each fetch: a failure goes to the old copy without a retry.
      EXPECT_EQ(server_.Log("/" + name).requests, 1);
    }
  }
  EXPECT_TRUE(events_.HasState(kVorlFailed));
}

// Under a ".gz" name only gzip data or list text may replace the cached copy:
// a captive portal's login page (or any other non-list answer) fails the
// download, and the old copy is served and kept.
TEST_F(P2PFetcherTest, OnlyListBodiesReplaceTheCachedCopy) {
  UseFileService();
  const std::string old = kivtest::ListText("old", 3000);
  const std::string oldGz = kivtest::Gzip(old);
  // Together the rows pin down the rule for text: after an optional byte order mark, white space,
  // declaration, comments and doctype, the root element must be named Channels, case included. So
  // <channels/>, <list a="1"/> and <htmlchannels/> are refused although each is well-formed XML.
  // The 0x1F row gives its length, 13 (two lead bytes and eleven characters), because a plain
  // literal would end at its zero byte.
  struct Case {
    const char* what;
    std::string body;
    bool stored;
  } cases[] = {
      {"html page", "<!DOCTYPE html><html><body>Log in</body></html>", false},
      {"html element", "<html><head><title>Wi-Fi</title></head></html>", false},
      {"mark, space, upper case", "\xEF\xBB\xBF\r\n  <HTML lang=\"en\">", false},
      {"comment, then doctype", "<!-- portal -->\n<!doctype HTML>\n<html>", false},
      {"xhtml",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0//EN\">"
       "<html xmlns=\"http://www.w3.org/1999/xhtml\"/>",
       false},
      {"declaration, then html", "<?xml version=\"1.0\"?><html/>", false},
      {"body element", "<body onload=\"go()\">redirecting</body>", false},
      {"plain text", "Please log in first", false},
      {"json", "{\"error\": \"unauthorized\"}", false},
      {"0x1F without the magic", std::string("\x1f\x00<channels/>", 13), false},
      {"declaration and list", "<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n<Channels/>", true},
      {"mark and list", "\xEF\xBB\xBF<Channels/>", true},
      {"space and list", " \r\n\t<Channels a=\"1\"/>", true},
      {"comment before the list", "<!-- generated --><Channels>", true},
      {"doctype of a list", "<?xml version=\"1.0\"?><!DOCTYPE Channels><Channels/>", true},
      {"another root", " \r\n\t<list a=\"1\"/>", false},
      {"name beginning with html", "<!-- generated --><htmlchannels/>", false},
      {"root in lower case", "<channels/>", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "body" + std::to_string(n++) + ".xml.gz";
    server_.Set("/" + name, Route{Reply::kServe, c.body, "", ""});
    // An old copy exists in every run, so a text comes back either way. The text, the status and
    // the cached bytes tell which copy it was.
    kivtest::WriteNative(CacheNative(name), oldGz);
    Fetched f = Fetch(name.c_str());
    ASSERT_TRUE(f.present);
    // The server sent its body in each run, so a refusal came from the content and not from a
    // broken transfer.
    EXPECT_EQ(server_.Log("/" + name).bodies, 1);
    if (c.stored) {
      // Take stops at the first zero byte, so the expected text is cut there too. Without one,
      // find gives npos and substr keeps the whole body.
      EXPECT_EQ(f.text, c.body.substr(0, c.body.find('\0')));
      EXPECT_EQ(fetcher_.StatusText(), kOk);
      EXPECT_EQ(kivtest::ReadNative(CacheNative(name)), c.body);
    } else {
      EXPECT_EQ(f.text, old);
      EXPECT_EQ(fetcher_.StatusText(), kOldOk);
      EXPECT_EQ(kivtest::ReadNative(CacheNative(name)), oldGz);
    }
  }
  EXPECT_EQ(PartFiles(), 0);
  // Without an old copy nothing is stored; under other names any body is.
  const std::string page = "<html><body>Log in</body></html>";
  server_.Set("/new.xml.gz", Route{Reply::kServe, page, "", ""});
  EXPECT_FALSE(Fetch("new.xml.gz").present);
  EXPECT_EQ(fetcher_.StatusText(), kNoOld);
  EXPECT_FALSE(kivtest::NativeExists(CacheNative("new.xml.gz")));
  server_.Set("/page.xml", Route{Reply::kServe, page, "", ""});
  Fetched plain = Fetch("page.xml");
  ASSERT_TRUE(plain.present);
  EXPECT_EQ(plain.text, page);
  // The status is the download's part alone, while the plain list bodies stored under ".gz" names
  // above also carry the unpacked part.
  EXPECT_EQ(fetcher_.StatusText(), kStatusDownloadOk);
}

// Names that are no bare file name are refused before any request: "../" would
// read outside a file: source (which decodes "%2F") and write outside the cache.
TEST_F(P2PFetcherTest, RefusesNamesThatAreNoBareFileName) {
  UseFileService();
  const std::string gz = kivtest::Gzip("<secret/>");
  // Each name is paired with the request path it would turn into, and a readable gzip body is
  // served there, so a name let through would give a text and appear in the log. "a..xml.gz" holds
  // no separator and is refused for its two dots.
  const std::pair<const char*, const char*> names[] = {
      {"../secret.xml.gz", "/..%2Fsecret.xml.gz"},
      {"..\\secret.xml.gz", "/..%5Csecret.xml.gz"},
      {"sub/a.xml.gz", "/sub%2Fa.xml.gz"},
      {"sub\\a.xml.gz", "/sub%5Ca.xml.gz"},
      {"a..xml.gz", "/a..xml.gz"},
      {"..", "/.."},
  };
  for (const auto& [name, path] : names) {
    SCOPED_TRACE(name);
    server_.Set(path, Route{Reply::kServe, gz, "", ""});
    EXPECT_FALSE(Fetch(name).present);
    EXPECT_EQ(fetcher_.StatusText(), kNoOld);
    EXPECT_EQ(server_.Log(path).requests, 0);
  }
  // One level above the cache folder, where a "../" in the name would have put the file.
  EXPECT_FALSE(kivtest::NativeExists(plat::ToNativePath(GetCacheFolder()) + "/../secret.xml.gz"));
  // Not even a start message was raised, so the refusal comes before the download begins.
  EXPECT_TRUE(events_.Messages().empty());

  // From a file: source, "../" would have read the folder above it.
  kivtest::TempDir root;
  // The source is the "lists" folder and the file lies one level above it, so "../secret.xml.gz"
  // names a file that really exists and could be read.
  ASSERT_EQ(mkdir((root.path() + "/lists").c_str(), 0700), 0);
  kivtest::WriteNative(root.path() + "/secret.xml.gz", gz);
  kivtest::RegisterSibling(CFileServiceLib::kRegistryKey, "", "file://" + root.path() + "/lists",
                           "");
  EXPECT_FALSE(Fetch("../secret.xml.gz").present);
  EXPECT_EQ(fetcher_.StatusText(), kNoOld);
  EXPECT_FALSE(kivtest::NativeExists(plat::ToNativePath(GetCacheFolder()) + "/../secret.xml.gz"));
}

// A server that sends a byte every half second never trips the low-speed
// time-out; the total deadline ends the download and the old copy is served.
TEST_F(P2PFetcherTest, TotalDeadlineEndsATricklingDownload) {
  UseFileService("60");
  plat::RegKey k;
  ASSERT_EQ(k.Create(CFileServiceLib::kRegistryKey), ERROR_SUCCESS);
  // Set after the library was loaded, so the test also relies on the value being read when a
  // download runs.
  k.SetString("total_timeout", "1");
  const std::string old = kivtest::ListText("old", 2000);
  kivtest::WriteNative(CacheNative("slow.xml.gz"), kivtest::Gzip(old));
  server_.Set("/slow.xml.gz",
              Route{Reply::kTrickle, kivtest::Gzip(kivtest::ListText("new", 4000)), "", ""});
  auto t0 = std::chrono::steady_clock::now();
  Fetched f = Fetch("slow.xml.gz");
  auto elapsed = std::chrono::steady_clock::now() - t0;
  // The lower bound leaves 100 ms of slack under the one-second deadline; the upper one is far
  // from the 60 of the low-speed time-out.
  EXPECT_GE(elapsed, std::chrono::milliseconds(900));
  EXPECT_LT(elapsed, std::chrono::seconds(5));
  ASSERT_TRUE(f.present);
  EXPECT_EQ(f.text, old);
  EXPECT_EQ(fetcher_.StatusText(), kOldOk);
  // The failed state alone could have another cause. The message text shows that it was the total
  // deadline that ended the download.
  bool named = false;
  for (const auto& m : events_.Messages()) {
    if (m.first == kVorlFailed && m.second.find("not done within 1 s") != std::string::npos) {
      named = true;
    }
  }
  EXPECT_TRUE(named);
  EXPECT_EQ(PartFiles(), 0);
}

TEST_F(P2PFetcherTest, RefusedConnectionFallsBack) {
  int port = 0;
  {
    // The inner block destroys this server, which leaves a port number that was free a moment ago.
    kivtest::LoopbackHttpServer closed;  // a port that nothing listens on afterwards
    ASSERT_TRUE(closed.ok());
    // The port is what follows the last colon: an address ending in ":8123" gives 8123.
    port = std::stoi(closed.BaseUrl().substr(closed.BaseUrl().rfind(':') + 1));
  }
  kivtest::RegisterSibling(CFileServiceLib::kRegistryKey, KIV_TEST_VORL,
                           "http://127.0.0.1:" + std::to_string(port), "2");
  fetcher_.LoadFileService();
  const std::string old = kivtest::ListText("old", 1000);
  kivtest::WriteNative(CacheNative("r.xml.gz"), kivtest::Gzip(old));
  Fetched f = Fetch("r.xml.gz");
  ASSERT_TRUE(f.present);
  EXPECT_EQ(f.text, old);
  EXPECT_EQ(fetcher_.StatusText(), kOldOk);
  EXPECT_TRUE(events_.HasState(kVorlFailed));
}

// A library without "getfile" (here the download module) loads, and every
// fetch takes the fallback.
TEST_F(P2PFetcherTest, LibraryWithoutGetfileFallsBack) {
  kivtest::RegisterSibling(CFileServiceLib::kRegistryKey, KIV_TEST_ZMOD, server_.BaseUrl(), "2");
  // A good body waits on the server, yet it must not be asked for: GetFile() gives null, and Fetch
  // then goes straight to the old copy.
  server_.Set("/g.xml.gz", Route{Reply::kServe, kivtest::Gzip("<new/>"), "", ""});
  fetcher_.LoadFileService();
  ASSERT_TRUE(fetcher_.HasFileService());
  EXPECT_FALSE(Fetch("g.xml.gz").present);
  EXPECT_EQ(fetcher_.StatusText(), kNoOld);
  // The first fetch had no old copy and gave nothing. With one written by hand, the same fallback
  // serves it.
  kivtest::WriteNative(CacheNative("g.xml.gz"), kivtest::Gzip("<old/>"));
  Fetched f = Fetch("g.xml.gz");
  ASSERT_TRUE(f.present);
  EXPECT_EQ(f.text, "<old/>");
  EXPECT_EQ(fetcher_.StatusText(), kOldOk);
  EXPECT_EQ(server_.Log("/g.xml.gz").requests, 0);
}

TEST_F(P2PFetcherTest, ReadsFileUrls) {
  // Takes the place of the server. A file source goes the same way as a download, through the
  // cache, with the same status and a final progress of 1.0.
  kivtest::TempDir source;
  const std::string text = kivtest::ListText("local", 6000);
  const std::string gz = kivtest::Gzip(text);
  kivtest::WriteNative(source.path() + "/channels_timevary.xml.gz", gz);
  kivtest::RegisterSibling(CFileServiceLib::kRegistryKey, KIV_TEST_VORL, "file://" + source.path(),
                           "2");
  fetcher_.LoadFileService();
  Fetched f = Fetch("channels_timevary.xml.gz");
  ASSERT_TRUE(f.present);
  EXPECT_EQ(f.text, text);
  EXPECT_EQ(fetcher_.StatusText(), kOk);
  EXPECT_EQ(kivtest::ReadNative(CacheNative("channels_timevary.xml.gz")), gz);
  std::vector<double> progress = events_.Progress();
  ASSERT_FALSE(progress.empty());
  EXPECT_DOUBLE_EQ(progress.back(), 1.0);

  // A name that is absent from the source folder fails like a download that found nothing.
  EXPECT_FALSE(Fetch("absent.xml.gz").present);
  EXPECT_EQ(fetcher_.StatusText(), kNoOld);
}

TEST_F(P2PFetcherTest, UnchangedListCostsNoBody) {
  UseFileService();
  const std::string text = kivtest::ListText("vary", 8000);
  // Each row gives the server one validator, an entity tag or a modification date; byEtag says
  // which request header must bring it back.
  struct Case {
    const char* name;
    Route route;
    bool byEtag;
  } cases[] = {
      {"/etag.xml.gz", Route{Reply::kServe, kivtest::Gzip(text), "\"abc-1\"", ""}, true},
      {"/date.xml.gz",
       Route{Reply::kServe, kivtest::Gzip(text), "", "Tue, 22 Dec 2026 10:00:00 GMT"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Set(c.name, c.route);
    // Skips the leading slash: the route "/etag.xml.gz" is fetched as "etag.xml.gz".
    const char* file = c.name + 1;
    Fetched first = Fetch(file);
    ASSERT_TRUE(first.present);
    // Nothing is cached yet, so the first request must carry no condition.
    EXPECT_TRUE(server_.Log(c.name).ifNoneMatch.empty());
    EXPECT_TRUE(server_.Log(c.name).ifModifiedSince.empty());

    // The server answers that nothing changed and sends no body, so this text comes from the
    // cached copy, while the status still counts as a good download.
    Fetched second = Fetch(file);
    ASSERT_TRUE(second.present);
    EXPECT_EQ(second.text, text);
    EXPECT_EQ(fetcher_.StatusText(), kOk);
    kivtest::RequestLog log = server_.Log(c.name);
    EXPECT_EQ(log.requests, 2);
    EXPECT_EQ(log.bodies, 1);
    EXPECT_EQ(log.notModified, 1);
    if (c.byEtag) {
      EXPECT_EQ(log.ifNoneMatch, c.route.etag);
    } else {
      EXPECT_EQ(log.ifModifiedSince, c.route.lastModified);
    }

    // Without the cached copy the request is unconditional again.
    std::remove(CacheNative(file).c_str());
    // With the file gone, a conditional request could be answered without a body and leave nothing
    // to read. The request has to be a plain one, and bodies goes from 1 to 2.
    Fetched third = Fetch(file);
    ASSERT_TRUE(third.present);
    EXPECT_EQ(server_.Log(c.name).bodies, 2);
    EXPECT_TRUE(server_.Log(c.name).ifNoneMatch.empty());
  }
}

TEST_F(P2PFetcherTest, CachedOnlyModeNeverCallsTheFileService) {
  UseFileService();
  const std::string text = kivtest::ListText("freq", 3000);
  server_.Set("/f.xml.gz", Route{Reply::kServe, kivtest::Gzip(text), "", ""});
  ASSERT_TRUE(Fetch("f.xml.gz").present);
  // SetMode looks at bit 0 alone. It is clear in 2, so the next fetch still asks the server and
  // makes the second request.
  EXPECT_TRUE(fetcher_.SetMode(2));  // other bits change nothing
  EXPECT_FALSE(fetcher_.IsCachedOnly());
  ASSERT_TRUE(Fetch("f.xml.gz").present);
  EXPECT_EQ(server_.Log("/f.xml.gz").requests, 2);

  EXPECT_TRUE(fetcher_.SetMode(1));
  // Taken before the cached-only fetches; the same count afterwards shows that the file service
  // raised no message for them.
  size_t messages = events_.Messages().size();
  for (int i = 0; i < 3; ++i) {
    Fetched f = Fetch("f.xml.gz");
    ASSERT_TRUE(f.present);
    EXPECT_EQ(f.text, text);
    // No download was tried, so the status has only the reader's part.
    EXPECT_EQ(fetcher_.StatusText(), kStatusUnpacked);
  }
  Fetched missing = Fetch("missing.xml.gz");
  EXPECT_FALSE(missing.present);
  // Cached-only fetches read the file directly and not as an old copy, so a missing file is
  // reported as one that could not be opened, not as kNoOld.
  EXPECT_EQ(fetcher_.StatusText(), kStatusOpenFailed);
  EXPECT_EQ(server_.Log("/f.xml.gz").requests, 2);
  EXPECT_EQ(server_.Log("/missing.xml.gz").requests, 0);
  EXPECT_EQ(events_.Messages().size(), messages);
  EXPECT_TRUE(fetcher_.SetMode(0));  // stays on for the fetcher's life
  EXPECT_TRUE(fetcher_.IsCachedOnly());
}

// Whatever a file service leaves in the cache, the copy that last parsed stays
// beside it, for this fetcher and for one made afterwards (a later host).
TEST_F(P2PFetcherTest, TheLastParsedCopyOutlivesABrokenCachedFile) {
  UseFileService();
  EXPECT_TRUE(fetcher_.SetMode(1));  // the cache as some file service left it
  const std::string name = "channels_fixed.xml.gz";
  const std::string good = kivtest::ListText("Channels", 30000);
  const std::string goodGz = kivtest::Gzip(good);
  const std::string copy = CacheNative(name) + ".parsed";

  EXPECT_FALSE(fetcher_.FetchLastParsed(name.c_str(), nullptr));  // none yet
  kivtest::WriteNative(CacheNative(name), goodGz);
  ASSERT_TRUE(Fetch(name.c_str()).present);
  // Stores the raw bytes that this thread's latest Fetch decoded, so the copy equals the gzip file
  // and not the unpacked text.
  fetcher_.KeepParsed(name.c_str());
  EXPECT_EQ(kivtest::ReadNative(copy), goodGz);

  // Cut short inside the XML, but whole gzip: it reads, and would not parse.
  const std::string cut = good.substr(0, good.size() / 2);
  kivtest::WriteNative(CacheNative(name), kivtest::Gzip(cut));
  EXPECT_EQ(Fetch(name.c_str()).text, cut);
  // This call also drops the raw bytes of the cut fetch. The KeepParsed after it finds none; if
  // they were still held, it would store the cut file over the good copy.
  Fetched kept = Take(fetcher_.FetchLastParsed(name.c_str(), nullptr));
  EXPECT_EQ(kept.text, good);
  fetcher_.KeepParsed(name.c_str());  // the cut copy was not confirmed: nothing kept
  EXPECT_EQ(kivtest::ReadNative(copy), goodGz);

  // A new fetcher shares no memory with the first, so it can find the copy only by its name in the
  // cache folder.
  CP2PFetcher later(&events_);
  later.LoadFileService();
  EXPECT_EQ(Take(later.FetchLastParsed(name.c_str(), nullptr)).text, good);

  // Another file's fetch in between keeps nothing for this one.
  kivtest::WriteNative(CacheNative("other.xml.gz"), kivtest::Gzip("<Channels/>"));
  // This thread's entry now names other.xml.gz. KeepParsed for the first name sees that the names
  // differ and stores nothing; otherwise these bytes would end up under the wrong file.
  ASSERT_TRUE(Fetch("other.xml.gz").present);
  fetcher_.KeepParsed(name.c_str());
  EXPECT_EQ(kivtest::ReadNative(copy), goodGz);
}

TEST_F(P2PFetcherTest, TheParsedCopyReplacesALinkPlantedAtItsName) {
  UseFileService();
  EXPECT_TRUE(fetcher_.SetMode(1));
  const std::string name = "channels_timevary.xml.gz";
  const std::string victim = prefix_.dir() + "/victim.txt";
  kivtest::WriteNative(victim, "untouched");
  const std::string copy = CacheNative(name) + ".parsed";
  // Opening the copy's name for writing would follow this link and overwrite the file it points
  // to.
  ASSERT_EQ(::symlink(victim.c_str(), copy.c_str()), 0);

  const std::string gz = kivtest::Gzip("<Channels/>");
  kivtest::WriteNative(CacheNative(name), gz);
  ASSERT_TRUE(Fetch(name.c_str()).present);
  fetcher_.KeepParsed(name.c_str());
  EXPECT_EQ(kivtest::ReadNative(victim), "untouched");
  struct stat st {};
  // lstat does not follow links, so a regular file here means that the link itself was replaced.
  // stat would report a regular file in both cases.
  ASSERT_EQ(::lstat(copy.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(kivtest::ReadNative(copy), gz);
  // No temporary file is left beside it.
  int others = 0;
  if (DIR* d = opendir(plat::ToNativePath(GetCacheFolder()).c_str())) {
    while (dirent* e = readdir(d)) others += std::strstr(e->d_name, ".tmp") != nullptr;
    closedir(d);
  }
  EXPECT_EQ(others, 0);
}

TEST_F(P2PFetcherTest, StopEndsARunningDownloadPromptly) {
  UseFileService("60");  // only the stop may end this download
  server_.Set("/slow.xml.gz",
              Route{Reply::kStall, kivtest::Gzip(kivtest::ListText("slow", 40000)), "", ""});
  // Written by the worker and read after join, so neither needs a lock.
  Fetched f;
  std::string status;
  std::thread worker([&] {
    f = Take(fetcher_.Fetch("slow.xml.gz"));
    // Asked for on the worker itself, because the status is kept by thread id and the main thread
    // would get an empty one.
    status = fetcher_.StatusText();
  });
  auto waitStart = std::chrono::steady_clock::now();
  // A stop set before the transfer is under way would not test a running download, so wait for the
  // server to report the stall.
  while (!server_.Stalling() &&
         std::chrono::steady_clock::now() - waitStart < std::chrono::seconds(10)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(server_.Stalling());
  auto t0 = std::chrono::steady_clock::now();
  fetcher_.ClearProgress();
  // The running "getfile" learns of the stop from the answer of OnFetchMessage, which is false
  // once the flag is set; OnFetchProgress goes on answering true.
  fetcher_.SetStopFlag(true);
  worker.join();
  auto elapsed = std::chrono::steady_clock::now() - t0;
  EXPECT_LT(elapsed, std::chrono::seconds(3));
  EXPECT_FALSE(f.present);
  // A stopped download takes the same fallback as a failed one, and there is no old copy to serve.
  EXPECT_EQ(status, kNoOld);
  EXPECT_TRUE(events_.HasState(kVorlStopped));
  EXPECT_EQ(PartFiles(), 0);
  EXPECT_FALSE(fetcher_.OnFetchMessage(0, 1, "later"));
  // Unloading waits for no download now.
  fetcher_.UnloadFileService();
  EXPECT_FALSE(fetcher_.HasFileService());
  // A second Start clears the flag.
  fetcher_.SetStopFlag(false);
  EXPECT_TRUE(fetcher_.OnFetchMessage(0, 1, "again"));
}

TEST_F(P2PFetcherTest, MessagesReachTheHost) {
  // Called directly on the sink, with no library loaded. The first argument is dropped, and a null
  // text reaches the host as an empty string.
  EXPECT_TRUE(fetcher_.OnFetchMessage(7, 42, "info text"));
  EXPECT_TRUE(fetcher_.OnFetchMessage(7, 43, nullptr));
  auto m = events_.Messages();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0], std::make_pair(42, std::string("info text")));
  EXPECT_EQ(m[1], std::make_pair(43, std::string()));
}

// Fetch returns early for a null name and for a missing library, and neither way records a status.
// The status is therefore empty until the first fetch that gets past both checks, and keeps that
// fetch's value after the unload.
TEST_F(P2PFetcherTest, WithoutALibraryObjectFetchGivesNullAndKeepsTheStatus) {
  EXPECT_FALSE(Fetch("a.xml.gz").present);
  EXPECT_EQ(fetcher_.StatusText(), "");
  UseFileService();
  EXPECT_FALSE(Fetch(nullptr).present);
  EXPECT_FALSE(Fetch("gone.xml.gz").present);
  EXPECT_EQ(fetcher_.StatusText(), kNoOld);
  fetcher_.LoadFileService();  // a second load keeps the library
  EXPECT_TRUE(fetcher_.HasFileService());
  fetcher_.UnloadFileService();
  EXPECT_FALSE(fetcher_.HasFileService());
  EXPECT_FALSE(Fetch("gone.xml.gz").present);
  EXPECT_EQ(fetcher_.StatusText(), kNoOld);  // left as it was
  // Loaded again after an unload (a second Start).
  fetcher_.LoadFileService();
  EXPECT_TRUE(fetcher_.HasFileService());
}

TEST_F(P2PFetcherTest, RegistryNamingAMissingFileLoadsByName) {
  // The registered path leads nowhere, but the same key still gives the server's address, so the
  // library found by name in system32 can download as usual.
  kivtest::RegisterSibling(CFileServiceLib::kRegistryKey, prefix_.dir() + "/nowhere/libvorl.so",
                           server_.BaseUrl(), "2");
  ASSERT_TRUE(kivtest::CopyNative(KIV_TEST_VORL, prefix_.System32Dir() + "/libvorl.so"));
  const std::string text = kivtest::ListText("byname", 2000);
  server_.Set("/n.xml.gz", Route{Reply::kServe, kivtest::Gzip(text), "", ""});
  fetcher_.LoadFileService();
  Fetched f = Fetch("n.xml.gz");
  ASSERT_TRUE(f.present);
  EXPECT_EQ(f.text, text);
  EXPECT_EQ(fetcher_.StatusText(), kOk);
}

// REG_EXPAND_SZ is accepted, and its text is taken literally (not expanded).
TEST_F(P2PFetcherTest, ExpandableRegistryPathIsTakenLiterally) {
  if (VorlOnSystemPath()) GTEST_SKIP() << "a libvorl.so is installed on the system search path";
  kivtest::TempDir exeDir;
  // Moves the executable's folder to an empty one, so that no library is found beside it and the
  // registry value alone decides.
  plat::SetExePathForTesting(plat::FromNativePath(exeDir.path() + "/host"));
  std::string lib = KIV_TEST_VORL;
  // The variable holds the library's real folder. If the value were expanded, the first row would
  // load as well and the test would fail.
  std::string dir = lib.substr(0, lib.rfind('/'));
  ::setenv("KIVTEST_VORL_DIR", dir.c_str(), 1);
  server_.Set("/e.xml.gz", Route{Reply::kServe, kivtest::Gzip("<Channels/>"), "", ""});
  struct Case {
    std::string value;
    bool loads;
  } cases[] = {{"%KIVTEST_VORL_DIR%/libvorl.so", false}, {lib, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    plat::RegKey k;
    ASSERT_EQ(k.Create(CFileServiceLib::kRegistryKey), ERROR_SUCCESS);
    std::string v = plat::FromNativePath(c.value);
    k.SetValue(nullptr, plat::REG_EXPAND_SZ, v.c_str(), static_cast<uint32_t>(v.size() + 1));
    k.SetString("source", server_.BaseUrl());
    // A new fetcher for each row, because LoadFileService keeps a library object that is already
    // there.
    CP2PFetcher fetcher(&events_);
    fetcher.LoadFileService();
    EXPECT_EQ(static_cast<bool>(fetcher.Fetch("e.xml.gz")), c.loads);
    // Even when nothing was loaded, the fetcher holds a library object without "getfile". The
    // fetch then takes the fallback and reports kNoOld instead of leaving the status empty.
    EXPECT_EQ(fetcher.StatusText(), c.loads ? kOk : kNoOld);
  }
  EXPECT_EQ(server_.Log("/e.xml.gz").requests, 1);
  ::unsetenv("KIVTEST_VORL_DIR");
  plat::SetExePathForTesting("");
}

TEST_F(P2PFetcherTest, NeitherRegistryNorLibraryServesTheCachedCopy) {
  kivtest::TempDir exeDir;
  plat::SetExePathForTesting(plat::FromNativePath(exeDir.path() + "/host"));
  if (VorlOnSystemPath()) {
    // The override is already set at this point, so the skip has to replace it just as the end of
    // the test does.
    plat::SetExePathForTesting("");
    GTEST_SKIP() << "a libvorl.so is installed on the system search path";
  }
  fetcher_.LoadFileService();
  // True although no library was found: it tells that the library object exists, not that
  // "getfile" can be called.
  ASSERT_TRUE(fetcher_.HasFileService());
  const std::string old = kivtest::ListText("cached", 4000);
  kivtest::WriteNative(CacheNative("c.xml.gz"), kivtest::Gzip(old));
  // The second round shows that falling back changes nothing in the cache.
  for (int i = 0; i < 2; ++i) {
    Fetched f = Fetch("c.xml.gz");
    ASSERT_TRUE(f.present);
    EXPECT_EQ(f.text, old);
    EXPECT_EQ(fetcher_.StatusText(), kOldOk);
    Fetched none = Fetch("none.xml.gz");
    EXPECT_FALSE(none.present);
    EXPECT_EQ(fetcher_.StatusText(), kNoOld);
  }
  EXPECT_TRUE(events_.Messages().empty());
  plat::SetExePathForTesting("");
}

// Each worker sees the status of its own latest fetch.
TEST_F(P2PFetcherTest, OverlappingFetchesKeepTheirOwnStatus) {
  UseFileService();
  server_.Set("/good.xml.gz", Route{Reply::kServe, kivtest::Gzip("<Channels/>"), "", ""});
  std::string statusA, statusB;
  std::mutex mu;
  std::condition_variable cv;
  int fetched = 0;
  auto worker = [&](const char* name, std::string* status) {
    fetcher_.Fetch(name);
    // Each worker waits here until both have fetched and only then asks for its status. A status
    // shared by the threads would have been overwritten by then. The predicate also covers a
    // notification sent before the other worker began to wait.
    std::unique_lock<std::mutex> lk(mu);
    ++fetched;
    cv.notify_all();
    cv.wait(lk, [&] { return fetched == 2; });
    *status = fetcher_.StatusText();
  };
  // No route is set for this name, so its download fails while the other one succeeds.
  std::thread a(worker, "bad.xml.gz", &statusA);
  std::thread b(worker, "good.xml.gz", &statusB);
  a.join();
  b.join();
  EXPECT_EQ(statusA, kNoOld);
  EXPECT_EQ(statusB, kOk);
  // The main thread has made no fetch and has no entry of its own.
  EXPECT_EQ(fetcher_.StatusText(), "");
}

// ---- Progress ------------------------------------------------------------

struct Report {
  // One call of OnFetchProgress and the ratio it must raise.
  const char* name;
  uint32_t total;
  uint32_t done;
  double ratio;
};

// Plays the rows in order on one fetcher, so each ratio depends on the table the earlier rows
// left. Expecting i + 1 events after row i means that the recorder must start out empty and that
// each report raises exactly one event.
void Play(CP2PFetcher* fetcher, kivtest::RecordingEvents* events, const std::vector<Report>& r) {
  for (size_t i = 0; i < r.size(); ++i) {
    SCOPED_TRACE("report " + std::to_string(i));
    EXPECT_TRUE(fetcher->OnFetchProgress(r[i].name, r[i].total, r[i].done));
    std::vector<double> p = events->Progress();
    ASSERT_EQ(p.size(), i + 1);
    EXPECT_DOUBLE_EQ(p.back(), r[i].ratio);
  }
}

TEST(P2PFetcherProgress, FirstCycleShowsThirdsThenTheRealRatio) {
  kivtest::RecordingEvents events;
  CP2PFetcher fetcher(&events);
  // With one file the ratio is 1/3 and with two it is 2/3. The third file brings the real sums:
  // 600 + 10 + 0 of 1000 + 10 + 100 is 610/1110. When c is done, 1110 of 1110 ends the cycle. Then
  // a falls to 500, giving 500 + 10 + 100 = 610, and b starts again with size 20: 500 + 0 + 100 of
  // 1120.
  Play(&fetcher, &events,
       {
           {"a", 1000, 0, 1.0 / 3},
           {"a", 1000, 600, 1.0 / 3},
           {"b", 10, 3, 2.0 / 3},  // whatever its numbers
           {"b", 10, 10, 2.0 / 3},
           {"c", 100, 0, 610.0 / 1110},
           {"a", 1000, 1000, 1010.0 / 1110},
           {"c", 100, 100, 1.0},  // all complete: the first cycle ends
           {"a", 1000, 500, 610.0 / 1110},
           {"b", 20, 0, 600.0 / 1120},  // a file's entry is replaced
       });
  EXPECT_FALSE(fetcher.InFirstCycle());
  EXPECT_EQ(fetcher.ProgressEntries(), 3u);
  fetcher.ClearProgress();
  EXPECT_EQ(fetcher.ProgressEntries(), 0u);
  // The first cycle never comes back, not even after Stop emptied the table.
  EXPECT_TRUE(fetcher.OnFetchProgress("a", 1000, 250));
  // One file at 250 of 1000 gives 0.25; in the first cycle a single unfinished file would show
  // 1/3.
  EXPECT_DOUBLE_EQ(events.Progress().back(), 0.25);
}

TEST(P2PFetcherProgress, FirstReportOfACompleteFileEndsTheFirstCycle) {
  kivtest::RecordingEvents events;
  CP2PFetcher fetcher(&events);
  // Completion is tested before the thirds are applied, so a lone file at 50 of 50 gives 1.0 and
  // ends the cycle. The second file then counts by its size: 50 of 50 + 150.
  Play(&fetcher, &events, {{"tiny", 50, 50, 1.0}, {"next", 150, 0, 50.0 / 200}});
  EXPECT_FALSE(fetcher.InFirstCycle());
}

// The thirds depend on the number of files and not on their sizes, so they appear here too. With a
// third file the total sum is still 0, and the ratio is set to 0.0 without a division.
TEST(P2PFetcherProgress, UnknownTotalsReportNoProgress) {
  kivtest::RecordingEvents events;
  CP2PFetcher fetcher(&events);
  // A total of 0 is no size yet: it neither ends the first cycle nor divides by 0.
  Play(&fetcher, &events, {{"a", 0, 0, 1.0 / 3}, {"b", 0, 0, 2.0 / 3}, {"c", 0, 0, 0.0}});
  EXPECT_TRUE(fetcher.InFirstCycle());
  EXPECT_TRUE(fetcher.OnFetchProgress(nullptr, 1, 1));  // ignored
  // A null name neither adds a table entry nor raises an event.
  EXPECT_EQ(events.Progress().size(), 3u);
  EXPECT_EQ(fetcher.ProgressEntries(), 3u);
}

// A file of unknown size (total 0, as the file service reports it without a
// Content-Length) counts in neither sum until its size is known.
TEST(P2PFetcherProgress, FilesOfUnknownSizeCountInNeitherSum) {
  kivtest::RecordingEvents events;
  CP2PFetcher fetcher(&events);
  // While b has no size, c's arrival gives 1000 of 1000 + 500. Once b reports 4000 of 4000 the
  // sums are 1000 + 0 + 4000 of 5500. The last row counts c's 700 as 500, so 5500 of 5500 gives
  // 1.0, not more.
  Play(&fetcher, &events,
       {
           {"a", 1000, 1000, 1.0},  // ends the first cycle
           {"b", 0, 3000, 1.0},     // unknown size: a alone counts
           {"c", 500, 0, 1000.0 / 1500},
           {"b", 0, 90000, 1000.0 / 1500},
           {"b", 4000, 4000, 5000.0 / 5500},  // known now
           {"c", 500, 700, 1.0},              // never more than the size
       });
}

TEST(P2PFetcherProgress, UnknownSizeKeepsTheFirstCycle) {
  kivtest::RecordingEvents events;
  CP2PFetcher fetcher(&events);
  // a is complete, but b has no size yet: not every file is done.
  Play(&fetcher, &events, {{"b", 0, 700, 1.0 / 3}, {"a", 100, 100, 2.0 / 3}});
  EXPECT_TRUE(fetcher.InFirstCycle());
  // Until now the sums were equal, 100 of 100, and only the unknown size held the cycle open. With
  // b known they are 800 of 800, and the cycle ends.
  EXPECT_TRUE(fetcher.OnFetchProgress("b", 700, 700));
  EXPECT_DOUBLE_EQ(events.Progress().back(), 1.0);
  EXPECT_FALSE(fetcher.InFirstCycle());
}

TEST(P2PFetcherProgress, RatioStaysWithinZeroAndOne) {
  kivtest::RecordingEvents events;
  CP2PFetcher fetcher(&events);
  // A fixed seed makes each run play the same reports. The multiplication is meant to wrap, which
  // is well defined for unsigned numbers.
  uint32_t x = 12345;
  auto next = [&x] { return x = x * 1103515245u + 12345u; };
  const char* names[] = {"a", "b", "c", "d", "e"};
  for (int i = 0; i < 5000; ++i) {
    uint32_t r = next();
    // Sizes unknown a third of the time; done past the total now and then.
    uint32_t total = (r & 3) == 0 ? 0 : (next() >> 12);
    // Totals stay below 2^20 while this first form of done can reach almost 2^24, so the cap at
    // the file's size is put to work. The test for a zero total keeps the remainder from dividing
    // by zero.
    uint32_t done = (r & 12) == 0 ? (next() >> 8) : (total == 0 ? next() >> 12 : next() % total);
    fetcher.OnFetchProgress(names[(r >> 4) % 5], total, done);
  }
  std::vector<double> p = events.Progress();
  ASSERT_EQ(p.size(), 5000u);
  for (double v : p) {
    ASSERT_GE(v, 0.0);
    ASSERT_LE(v, 1.0);
  }
}

TEST(P2PFetcherProgress, ConcurrentReportsAndStopStayConsistent) {
  kivtest::RecordingEvents events;
  CP2PFetcher fetcher(&events);
  // Fewer rounds when KIV_SANITIZED is set in the environment.
  const int perThread = std::getenv("KIV_SANITIZED") ? 300 : 3000;
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    // t is captured by value, because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      std::string name = "file" + std::to_string(t);
      for (int i = 0; i < perThread; ++i) {
        // i % 1001 stays within 0 and 1000, so done never passes the total and drops back to 0
        // after a complete file.
        fetcher.OnFetchProgress(name.c_str(), 1000, static_cast<uint32_t>(i % 1001));
      }
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < perThread / 10; ++i) {
      fetcher.ClearProgress();
      // Switching the stop flag must not silence progress: OnFetchProgress does not look at it.
      fetcher.SetStopFlag(i % 2 == 0);
      std::this_thread::yield();
    }
  });
  for (auto& th : threads) th.join();
  std::vector<double> p = events.Progress();
  // Each report raises one event even when the table is emptied in between, so the count is exact.
  // The ratios depend on how the threads interleave, so only their range can be checked.
  EXPECT_EQ(p.size(), static_cast<size_t>(3 * perThread));
  for (double r : p) {
    EXPECT_GE(r, 0.0);
    EXPECT_LE(r, 1.0);
  }
  // How many entries remain depends on when the last ClearProgress ran, but three names cannot
  // leave more than three.
  EXPECT_LE(fetcher.ProgressEntries(), 3u);
}

}  // namespace
