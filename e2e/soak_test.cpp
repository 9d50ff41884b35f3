// 200 cycles of create, Start, Stop and Release of the real component through
// the shared library, with the stand-in file service fetching from a server that
// fails at random (refused, 500, cut mid-body, stalled mid-body). Every Stop
// must return within kStopBound; the cached copies must always be one of the
// versions served whole, and unchanged by a cycle in which none was served;
// at the end no object or lock keeps the module loaded. Leaks and races are
// the sanitizer builds' part. KIV_SOAK_CYCLES and KIV_SOAK_SEED override the
// cycle count and the random seed (printed for a rerun).
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "component/ids.h"
#include "component/interfaces.h"
#include "e2e/flaky_server.h"
#include "platform/crt.h"
#include "platform/file.h"
#include "platform/library.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/testing/temp_prefix.h"

namespace {

using Clock = std::chrono::steady_clock;

// Stop: the monitor ends at its stop event, a running download at the stand-in's
// next 300 ms heartbeat; the workers then end at once.
const auto kStopBound = std::chrono::milliseconds(std::getenv("KIV_SANITIZED") ? 5000 : 3000);

// The names serve three purposes: sample files to read, names the server answers to, and file
// names in the cache folder.
const char* kFiles[] = {"channels_frequentvary.xml.gz", "channels_timevary.xml.gz",
                        "channels_fixed.xml.gz"};

// The read's result is ignored here; the caller asserts that the text is not empty.
std::string ReadNative(const std::string& path) {
  std::string data;
  plat::ReadWholeFile(plat::FromNativePath(path), &data);
  return data;
}

// The same list as another valid gzip file: inflated and deflated again at
// another level.
std::string Regzip(const std::string& gz, int level) {
  std::string text;
  z_stream in{};
  // Adding 32 to the window bits makes zlib detect a gzip or zlib header by itself.
  inflateInit2(&in, 15 + 32);
  in.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  in.avail_in = static_cast<uInt>(gz.size());
  char buf[65536];
  int rc;
  do {
    in.next_out = reinterpret_cast<Bytef*>(buf);
    in.avail_out = sizeof buf;
    // The loop goes on only while inflate reports Z_OK. The end of the stream leaves it, and so
    // does an error or input that runs out early, so a cut file cannot make it spin.
    rc = inflate(&in, Z_NO_FLUSH);
    text.append(buf, sizeof buf - in.avail_out);
  } while (rc == Z_OK);
  inflateEnd(&in);
  z_stream out{};
  // Adding 16 to the window bits writes a gzip wrapper instead of a zlib one.
  deflateInit2(&out, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // The bound is asked for after deflateInit2, so that it reflects the chosen settings. With that
  // much room a single deflate call with Z_FINISH completes the file, and total_out then gives its
  // real length.
  std::string result(deflateBound(&out, text.size()) + 64, '\0');
  out.next_in = reinterpret_cast<Bytef*>(text.data());
  out.avail_in = static_cast<uInt>(text.size());
  out.next_out = reinterpret_cast<Bytef*>(result.data());
  out.avail_out = static_cast<uInt>(result.size());
  deflate(&out, Z_FINISH);
  result.resize(out.total_out);
  deflateEnd(&out);
  return result;
}

// Event sink that lives on the stack of one cycle, so Release only counts and never deletes. The
// count starts at 1 for the test's own hold; finding 1 again at the end shows that the component
// returned every reference it took. The counters are atomic because events may arrive on the
// component's threads while the test thread sleeps or waits in Stop.
class CountingSink : public IDispatch {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    // The event interface is a dispinterface, called through IDispatch::Invoke, so its identifier
    // is answered with the same pointer.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == DIID__IChannelListEvents) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, OLECHAR**, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS* p, VARIANT*,
                                   EXCEPINFO*, UINT*) override {
    // A list counts only when the event carries exactly one string that starts with "<?xml"; rfind
    // from position 0 looks at the start alone. An OnGet with other contents is counted neither as
    // a list nor as a failure.
    if (id == DISPID_OnGet && p->cArgs == 1 && p->rgvarg[0].vt == VT_LPSTR &&
        std::string(p->rgvarg[0].pcVal).rfind("<?xml", 0) == 0) {
      ++lists;
    } else if (id == DISPID_OnFail) {
      ++fails;
    }
    return S_OK;
  }
  std::atomic<ULONG> refs{1};
  std::atomic<int> lists{0};
  std::atomic<int> fails{0};
};

// An unset or empty variable gives the default; anything else is read as a decimal number.
long EnvNumber(const char* name, long def) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtol(v, nullptr, 10) : def;
}

TEST(Soak, CreateStartStopReleaseAgainstARandomlyFailingServer) {
  const long cycles = EnvNumber("KIV_SOAK_CYCLES", 200);
  // The mask keeps 31 bits of the clock, so the default seed is not negative even where long has
  // 32 bits.
  const uint32_t seed = static_cast<uint32_t>(EnvNumber(
      "KIV_SOAK_SEED", static_cast<long>(Clock::now().time_since_epoch().count() & 0x7fffffff)));
  std::printf("soak: %ld cycles, KIV_SOAK_SEED=%u\n", cycles, seed);
  std::mt19937 rng(seed);

  kivtest::TempPrefix prefix(936);
  // The library and the stand-in read the prefix from the environment.
  ASSERT_TRUE(plat::SetEnv("KIV_PREFIX", prefix.dir().c_str()));
  prefix.WriteWindowsFile("kivnetwork.ini", "[stat]\ntotalusedsec=100000\n");

  kivtest::FlakyServer server(seed);
  std::map<std::string, std::vector<std::string>> versions;
  for (const char* f : kFiles) {
    std::string original = ReadNative(std::string(KIV_SOURCE_DIR) + "/samples/" + f);
    ASSERT_FALSE(original.empty()) << f;
    // Both versions hold the same list text in different bytes, so replacing one by the other
    // shows up in a byte comparison. The assertion below makes sure they really differ.
    versions[f] = {original, Regzip(original, 1)};
    ASSERT_NE(versions[f][0], versions[f][1]);
    server.Set(f, versions[f]);
  }
  ASSERT_TRUE(server.Up());
  {
    plat::RegKey k;
    ASSERT_EQ(k.Create("Zelvo.VORL"), ERROR_SUCCESS);
    // CFileServiceLib takes the library's path from this default value, so it has to be set before
    // the component loads the file service.
    k.SetString(nullptr, plat::FromNativePath(KIV_TEST_VORL));
    k.SetString("source", server.BaseUrl());
    k.SetString("connect_timeout", "5");
  }
  const std::string cache = prefix.dir() + "/appdata/roaming/Zelvo/CLCache/";

  plat::HMODULE lib = plat::LoadLibrary(KIV_TEST_LIBRARY);
  ASSERT_NE(lib, nullptr);
  using GetClassFn = HRESULT (*)(REFCLSID, REFIID, void**);
  using PlainFn = HRESULT (*)();
  auto getClass = reinterpret_cast<GetClassFn>(plat::GetProcAddress(lib, "DllGetClassObject"));
  auto canUnload = reinterpret_cast<PlainFn>(plat::GetProcAddress(lib, "DllCanUnloadNow"));
  ASSERT_TRUE(getClass && canUnload);

  auto maxStop = Clock::duration::zero();
  int lists = 0, fails = 0, downCycles = 0;
  for (long cycle = 0; cycle < cycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle) + ", KIV_SOAK_SEED=" + std::to_string(seed));
    // One cycle in five with the server refusing connections.
    const bool down = rng() % 5 == 0;
    if (down) {
      server.Down();
      ++downCycles;
    } else {
      ASSERT_TRUE(server.Up());
    }
    // State of the cache before the object exists, to compare with after its release. The optional
    // keeps a missing file apart from an empty one.
    std::map<std::string, std::optional<std::string>> before;
    std::map<std::string, int> servedBefore;
    for (const char* f : kFiles) {
      std::string data;
      before[f] = plat::ReadWholeFile(plat::FromNativePath(cache + f), &data)
                      ? std::optional<std::string>(data)
                      : std::nullopt;
      servedBefore[f] = server.Complete(f);
    }

    IClassFactory* factory = nullptr;
    IChannelList* cl = nullptr;
    ASSERT_EQ(getClass(CLSID_ChannelList, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IChannelList, reinterpret_cast<void**>(&cl)),
              S_OK);
    factory->Release();
    IConnectionPointContainer* cpc = nullptr;
    IConnectionPoint* cp = nullptr;
    CountingSink sink;
    DWORD cookie = 0;
    ASSERT_EQ(cl->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc)),
              S_OK);
    ASSERT_EQ(cpc->FindConnectionPoint(DIID__IChannelListEvents, &cp), S_OK);
    // The sink is connected before Start so that no early event is missed.
    ASSERT_EQ(cp->Advise(&sink, &cookie), S_OK);
    ASSERT_EQ(cl->Start(1 | 4), S_OK);
    // A pause of 0 to 149 ms lets Stop arrive at different moments, from right after Start to well
    // into the downloads.
    std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 150));
    const auto t0 = Clock::now();
    EXPECT_EQ(cl->Stop(), S_OK);
    const auto took = Clock::now() - t0;
    maxStop = std::max(maxStop, took);
    EXPECT_LE(took, kStopBound)
        << "Stop took " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
        << " ms";
    EXPECT_EQ(cp->Unadvise(cookie), S_OK);
    cp->Release();
    cpc->Release();
    // The connection point and its container are released first, so this should be the last
    // reference. A result above 0 means something, such as a worker, still holds the object.
    EXPECT_EQ(cl->Release(), 0u);
    EXPECT_EQ(sink.refs, 1u);
    lists += sink.lists;
    fails += sink.fails;

    for (const char* f : kFiles) {
      std::string data;
      const bool present = plat::ReadWholeFile(plat::FromNativePath(cache + f), &data);
      if (present) {
        // A missing copy is allowed here. One that is present must match a version byte for byte,
        // so a cut file or a mixture of the two versions fails.
        EXPECT_TRUE(data == versions[f][0] || data == versions[f][1])
            << f << ": the cached copy (" << data.size() << " bytes) is no version served";
      }
      // With no whole answer in this cycle, for example a count of 3 before and 3 after, nothing
      // may have touched the copy. When the count rose, only the check above applies, because Stop
      // may have come before or after the new copy was stored.
      if (server.Complete(f) == servedBefore[f]) {
        EXPECT_EQ(present, before[f].has_value()) << f << " appeared or went without a download";
        if (present && before[f]) {
          EXPECT_TRUE(data == *before[f]) << f << " changed by a failure";
        }
      }
    }
    // EXPECT failures do not leave the test, so the loop ends here and later cycles do not bury
    // the first failing one.
    if (::testing::Test::HasFailure()) break;
  }
  server.Up();
  // Has to be asked before FreeLibrary, as canUnload points into the library.
  EXPECT_EQ(canUnload(), S_OK) << "an object or a lock keeps the module loaded";
  plat::FreeLibrary(lib);
  std::printf(
      "soak: %ld cycles (%d with connections refused), %d requests, %d lists, %d OnFail, "
      "longest Stop %lld ms (bound %lld ms)\n",
      cycles, downCycles, server.Requests(), lists, fails,
      static_cast<long long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(maxStop).count()),
      static_cast<long long>(kStopBound.count()));
}

}  // namespace
