#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "component/channel_list_object.h"
#include "component/exports.h"
#include "component/ids.h"
#include "component/interfaces.h"
#include "component/module_state.h"
#include "platform/registry.h"
#include "platform/testing/temp_prefix.h"
#include "platform/thread.h"
#include "service/channel_list.h"
#include "service/service_test_support.h"

namespace {

// A host-side event sink that records what it receives.
class RecordingSink : public IDispatch {
 public:
  explicit RecordingSink(HRESULT result = S_OK, bool scribble = false)
      : result_(result), scribble_(scribble) {}
  // Answers the event interface id with the plain IDispatch pointer: a dispinterface has no
  // methods of its own beyond IDispatch, and this id is the one Advise asks for.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == DIID__IChannelListEvents) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  // Does not delete at zero, because the sinks are stack objects and the tests read the count
  // after the component has let go.
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, OLECHAR**, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  // Logs a call as the id, the arguments in rgvarg order, then R or - for whether a result variant
  // was passed. OnDnMessage(7, "msg") becomes "4:s=msg;i=7;R": the text precedes the number
  // because rgvarg holds arguments last to first.
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID lcid, uint16_t flags, DISPPARAMS* p,
                                   VARIANT* result, EXCEPINFO*, UINT*) override {
    std::string e = std::to_string(id) + ":";
    // 0x400 is LOCALE_USER_DEFAULT, which the raisers pass to every sink.
    EXPECT_EQ(lcid, 0x400u);
    EXPECT_EQ(flags, DISPATCH_METHOD);
    for (UINT i = 0; i < p->cArgs; ++i) {
      const VARIANT& v = p->rgvarg[i];
      if (v.vt == VT_LPSTR) e += std::string("s=") + (v.pcVal ? v.pcVal : "(null)") + ";";
      if (v.vt == VT_I4) e += "i=" + std::to_string(v.lVal) + ";";
      if (v.vt == VT_R8) e += "d=" + std::to_string(v.dblVal) + ";";
    }
    e += result ? "R" : "-";
    events.push_back(e);
    if (scribble_) {
      // A sink that writes to what it was given (arguments are the caller's).
      static char other[] = "changed";
      for (UINT i = 0; i < p->cArgs; ++i) {
        // The replacement text is static, so the pointer left in the arguments is still valid
        // after Invoke returns.
        p->rgvarg[i].vt = VT_LPSTR;
        p->rgvarg[i].pcVal = other;
      }
      // Zeroed last, since the loop above uses it as its bound.
      p->cArgs = 0;
    }
    return result_;
  }
  // Starts at 1 for the test's own reference. Atomic because the component's monitor thread may
  // release the sink while the test reads the count.
  std::atomic<ULONG> refs{1};
  std::vector<std::string> events;

 private:
  HRESULT result_;
  bool scribble_;
};

// Refuses every interface, IUnknown included. It serves as a sink that Advise must turn down and
// as an outer object for aggregation; its counts are fixed numbers because nothing depends on
// them.
class NotASink : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
};

// The caller owns the returned reference and must release it. EXPECT is used because the ASSERT
// macros return without a value and so do not compile in a function that returns one.
IClassFactory* Factory(REFCLSID clsid) {
  IClassFactory* f = nullptr;
  EXPECT_EQ(DllGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&f)), S_OK);
  return f;
}

// Each test gets its own fixture object, hence its own prefix_. The registry's lock file lies in
// that directory, which the unregistration test makes use of.
class ComponentTest : public ::testing::Test {
 protected:
  kivtest::TempPrefix prefix_;
};

// A ChannelList with `sink` advised on its events, or null.
IChannelList* CreateWithSink(IDispatch* sink) {
  IClassFactory* f = Factory(CLSID_ChannelList);
  IChannelList* cl = nullptr;
  const HRESULT made = f->CreateInstance(nullptr, IID_IChannelList, reinterpret_cast<void**>(&cl));
  f->Release();
  EXPECT_EQ(made, S_OK);
  if (made != S_OK) return nullptr;
  IConnectionPointContainer* cpc = nullptr;
  IConnectionPoint* cp = nullptr;
  DWORD cookie = 0;
  const bool advised =
      cl->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc)) == S_OK &&
      cpc->FindConnectionPoint(DIID__IChannelListEvents, &cp) == S_OK &&
      cp->Advise(sink, &cookie) == S_OK;
  if (cp) cp->Release();
  if (cpc) cpc->Release();
  EXPECT_TRUE(advised);
  if (!advised) {
    cl->Release();
    return nullptr;
  }
  return cl;
}

TEST_F(ComponentTest, UnknownClassIsNotAvailable) {
  // Starts non-null, so the null check below proves that the failing call cleared it.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(DllGetClassObject(IID_IChannelList, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(p, nullptr);
}

TEST_F(ComponentTest, UnimplementedMethodsLeaveOutParametersAlone) {
  IClassFactory* f = Factory(CLSID_ChannelList);
  IChannelList* cl = nullptr;
  ASSERT_EQ(f->CreateInstance(nullptr, IID_IChannelList, reinterpret_cast<void**>(&cl)), S_OK);
  f->Release();
  // 77 is a marker: it must still be there after the call, which shows that E_NOTIMPL came back
  // without a write.
  BOOL changed = 77;
  EXPECT_EQ(cl->IsChange(&changed), E_NOTIMPL);
  EXPECT_EQ(changed, 77);
  // A marker address that the test only compares and never dereferences.
  BSTR s = reinterpret_cast<BSTR>(0x1234);
  EXPECT_EQ(cl->GetChannelListInfo(&s), E_NOTIMPL);
  EXPECT_EQ(s, reinterpret_cast<BSTR>(0x1234));
  // Fresh, unlike the two methods above, does write its out parameter: 0 becomes 1.
  LONG ret = 0;
  EXPECT_EQ(cl->Fresh(1, &ret), S_OK);
  EXPECT_EQ(ret, 1);
  EXPECT_EQ(cl->Stop(), S_OK);  // not started: nothing happens
  IDispatch* d = nullptr;
  EXPECT_EQ(cl->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d)), E_NOINTERFACE);
  // Zero shows that none of the calls above, the refused QueryInterface included, left a reference
  // behind.
  EXPECT_EQ(cl->Release(), 0u);
}

TEST_F(ComponentTest, AggregationRules) {
  IClassFactory* f = Factory(CLSID_ChannelList);
  NotASink outer;
  void* p = reinterpret_cast<void*>(1);
  // With an outer object, a request for anything but IID_IUnknown is refused, and the out pointer
  // is cleared as well.
  EXPECT_EQ(f->CreateInstance(&outer, IID_IChannelList, &p), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(f->CreateInstance(nullptr, IID_IChannelList, nullptr), E_POINTER);
  IUnknown* inner = nullptr;
  // This IUnknown is the inner object's own and does not delegate. It is the way to the other
  // interfaces, and its count decides how long the inner object lives.
  ASSERT_EQ(f->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
  IChannelList* cl = nullptr;
  ASSERT_EQ(inner->QueryInterface(IID_IChannelList, reinterpret_cast<void**>(&cl)), S_OK);
  // The inner interface delegates to the outer object, which knows no such interface.
  void* q = nullptr;
  EXPECT_EQ(cl->QueryInterface(IID_IChannelList, &q), E_NOINTERFACE);
  cl->Release();  // counted on the outer object, as every inner interface is
  // One release is enough: the IChannelList pointer obtained through it added nothing to the inner
  // count.
  EXPECT_EQ(inner->Release(), 0u);
  f->Release();
}

TEST_F(ComponentTest, CookiesAreReusedAndFailingSinksDoNotStopOthers) {
  IClassFactory* f = Factory(CLSID_ChannelList);
  IConnectionPointContainer* cpc = nullptr;
  ASSERT_EQ(
      f->CreateInstance(nullptr, IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc)),
      S_OK);
  f->Release();
  IConnectionPoint* cp = nullptr;
  // Only the event interface's own id finds the connection point; IID_IDispatch does not, although
  // events are delivered through IDispatch.
  EXPECT_EQ(cpc->FindConnectionPoint(IID_IDispatch, &cp), CONNECT_E_NOCONNECTION);
  ASSERT_EQ(cpc->FindConnectionPoint(DIID__IChannelListEvents, &cp), S_OK);
  IID iid;
  EXPECT_EQ(cp->GetConnectionInterface(&iid), S_OK);
  EXPECT_TRUE(iid == DIID__IChannelListEvents);
  NotASink bad;
  DWORD cookie = 0;
  // The sink's E_NOINTERFACE reaches the host as the connection point's own error code.
  EXPECT_EQ(cp->Advise(&bad, &cookie), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(cp->Advise(nullptr, &cookie), E_POINTER);
  RecordingSink failing(E_FAIL), ok(S_OK), third;
  DWORD c1 = 0, c2 = 0, c3 = 0;
  ASSERT_EQ(cp->Advise(&failing, &c1), S_OK);
  ASSERT_EQ(cp->Advise(&ok, &c2), S_OK);
  // Cookies are slot index plus one. The first Advise grows the empty table to 1 slot and takes
  // slot 0; the second grows it to 4 and takes slot 1.
  EXPECT_EQ(c1, 1u);
  EXPECT_EQ(c2, 2u);
  EXPECT_EQ(cp->Unadvise(1), S_OK);
  // Slot 0 is already empty, so the same cookie fails the second time; 99 lies beyond the 4 slots.
  EXPECT_EQ(cp->Unadvise(1), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(cp->Unadvise(99), CONNECT_E_NOCONNECTION);
  ASSERT_EQ(cp->Advise(&failing, &c3), S_OK);
  EXPECT_EQ(c3, 1u);  // the freed cookie comes back

  IEnumConnections* en = nullptr;
  ASSERT_EQ(cp->EnumConnections(&en), S_OK);
  CONNECTDATA cd[4];
  ULONG got = 0;
  // Four are asked for and the table has 4 slots, but only 2 hold sinks: empty slots are left out,
  // and the short batch gives S_FALSE.
  EXPECT_EQ(en->Next(4, cd, &got), S_FALSE);
  ASSERT_EQ(got, 2u);
  EXPECT_EQ(cd[0].dwCookie, 1u);
  EXPECT_EQ(cd[1].dwCookie, 2u);
  // Next added a reference to each item for the caller; the enumerator gives back its own when it
  // is destroyed.
  for (ULONG i = 0; i < got; ++i) cd[i].pUnk->Release();
  en->Release();

  IEnumConnectionPoints* ep = nullptr;
  ASSERT_EQ(cpc->EnumConnectionPoints(&ep), S_OK);
  IConnectionPoint* one = nullptr;
  ULONG n = 0;
  EXPECT_EQ(ep->Next(1, &one, &n), S_OK);
  EXPECT_EQ(one, cp);
  one->Release();
  // The object has a single connection point, so the second request finds nothing.
  EXPECT_EQ(ep->Next(1, &one, &n), S_FALSE);
  ep->Release();
  cp->Release();
  // The connection point counts on its container, so zero here also proves that every reference to
  // cp, such as the one got from the enumerator, was given back.
  EXPECT_EQ(cpc->Release(), 0u);
  // Destroying the object released both sinks.
  EXPECT_EQ(failing.refs.load(), 1u);
  EXPECT_EQ(ok.refs.load(), 1u);
  (void)third;
}

TEST_F(ComponentTest, CanUnloadFollowsLiveObjectsAndServerLocks) {
  // Holds only if the tests run earlier in this process gave back all their objects and server
  // locks.
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
  IClassFactory* f = Factory(CLSID_BulletinBoard);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // a caller holds the factory
  IBulletinBoard* bb = nullptr;
  ASSERT_EQ(f->CreateInstance(nullptr, IID_IBulletinBoard, reinterpret_cast<void**>(&bb)), S_OK);
  f->Release();
  // The factory reference is gone; the live object alone now keeps the module loaded.
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  void* other = nullptr;
  EXPECT_EQ(bb->QueryInterface(IID_IChannelList, &other), E_NOINTERFACE);
  EXPECT_EQ(bb->Release(), 0u);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
  f = Factory(CLSID_BulletinBoard);
  // The lock outlasts the caller's factory pointer, so it can be taken back below through a
  // factory requested anew.
  f->LockServer(TRUE);
  f->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  f = Factory(CLSID_BulletinBoard);
  f->LockServer(FALSE);
  f->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(ComponentTest, EventsReachEverySinkInCookieOrderWithTheirArguments) {
  IClassFactory* f = Factory(CLSID_ChannelList);
  IChannelList* cl = nullptr;
  ASSERT_EQ(f->CreateInstance(nullptr, IID_IChannelList, reinterpret_cast<void**>(&cl)), S_OK);
  f->Release();
  // The raisers are on no interface a host can query, so the test casts to the implementing class
  // to call them directly.
  auto* obj = static_cast<CChannelListObject*>(cl);
  EXPECT_EQ(obj->Events().Fire_OnFail(), S_OK);  // no sink: S_OK
  IConnectionPoint* cp = nullptr;
  IConnectionPointContainer* cpc = nullptr;
  ASSERT_EQ(cl->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc)),
            S_OK);
  ASSERT_EQ(cpc->FindConnectionPoint(DIID__IChannelListEvents, &cp), S_OK);
  RecordingSink failing(E_FAIL), ok(S_OK);
  DWORD c1, c2;
  ASSERT_EQ(cp->Advise(&failing, &c1), S_OK);
  ASSERT_EQ(cp->Advise(&ok, &c2), S_OK);
  EXPECT_EQ(obj->Events().Fire_OnDnMessage(7, "msg"), S_OK);  // the last sink's result
  EXPECT_EQ(obj->Events().Fire_OnGet("<Channels/>"), S_OK);
  EXPECT_EQ(obj->Events().Fire_OnFail(), S_OK);
  EXPECT_EQ(obj->Events().Fire_OnProgress(0.5), S_OK);
  // Only OnDnMessage passes a result variant, hence its R. std::to_string writes six decimals, so
  // 0.5 appears as 0.500000.
  std::vector<std::string> expected = {"4:s=msg;i=7;R", "2:s=<Channels/>;-", "3:-",
                                       "5:d=0.500000;-"};
  // The failing sink comes first in cookie order, yet it gets all four events and does not keep
  // them from the second sink.
  EXPECT_EQ(failing.events, expected);
  EXPECT_EQ(ok.events, expected);
  // With the second sink gone, the failing one is the last called, so its E_FAIL becomes the
  // result of the raise.
  cp->Unadvise(c2);
  EXPECT_EQ(obj->Events().Fire_OnFail(), E_FAIL);
  cp->Release();
  cpc->Release();
  // Must come before the sinks leave scope: one is still advised, and the object releases it as it
  // is destroyed.
  EXPECT_EQ(cl->Release(), 0u);
}

TEST_F(ComponentTest, EachSinkGetsArgumentsOfItsOwn) {
  IClassFactory* f = Factory(CLSID_ChannelList);
  IConnectionPointContainer* cpc = nullptr;
  ASSERT_EQ(
      f->CreateInstance(nullptr, IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc)),
      S_OK);
  f->Release();
  IConnectionPoint* cp = nullptr;
  ASSERT_EQ(cpc->FindConnectionPoint(DIID__IChannelListEvents, &cp), S_OK);
  // Writing and plain sinks alternate, so each plain one follows a writer. With shared arguments
  // the second sink would see cArgs at 0 and log "4:R" instead of "4:s=msg;i=7;R".
  RecordingSink scribbler(S_OK, true), second, third(S_OK, true), last;
  DWORD c;
  // Every cookie overwrites the one before; none is needed, because destroying the object releases
  // all four sinks.
  for (RecordingSink* sink : {&scribbler, &second, &third, &last}) {
    ASSERT_EQ(cp->Advise(sink, &c), S_OK);
  }
  auto& events = static_cast<CChannelListObject*>(cpc)->Events();
  events.Fire_OnDnMessage(7, "msg");
  events.Fire_OnGet("<Channels/>");
  events.Fire_OnProgress(0.25);
  const std::vector<std::string> expected = {"4:s=msg;i=7;R", "2:s=<Channels/>;-",
                                             "5:d=0.250000;-"};
  // The writers log before they overwrite, so their own records must match too.
  EXPECT_EQ(scribbler.events, expected);
  EXPECT_EQ(second.events, expected);
  EXPECT_EQ(third.events, expected);
  EXPECT_EQ(last.events, expected);
  cp->Release();
  EXPECT_EQ(cpc->Release(), 0u);
}

// Blocks in OnFail, without a platform call (as a message box does), when it
// is raised on the thread it is told, until the test lets it go. Counts its
// references as a host's sink does.
class BlockingFailSink : public RecordingSink {
 public:
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID lcid, uint16_t flags, DISPPARAMS* p,
                                   VARIANT* result, EXCEPINFO* e, UINT* a) override {
    // Blocks on the chosen thread alone; an OnFail raised on another thread is recorded like any
    // other event.
    if (id == DISPID_OnFail && plat::GetCurrentThreadId() == blockOn.load()) {
      std::unique_lock<std::mutex> lk(mu_);
      blocked_ = true;
      // The wait gives up mu_, so Blocked and Let can get in. Its predicate copes with spurious
      // wakeups and with a Let that came first.
      cv_.wait(lk, [&] { return released_; });
      return S_OK;
    }
    // Events can arrive on several threads, and the base class appends to its vector without a
    // lock of its own.
    std::lock_guard<std::mutex> lk(mu_);
    return RecordingSink::Invoke(id, iid, lcid, flags, p, result, e, a);
  }
  bool Blocked() {
    std::lock_guard<std::mutex> lk(mu_);
    return blocked_;
  }
  void Let() {
    std::lock_guard<std::mutex> lk(mu_);
    released_ = true;
    cv_.notify_all();
  }
  // Atomic because the test sets it after Start, when the service's threads may already be raising
  // events.
  std::atomic<uint32_t> blockOn{0};

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool blocked_ = false;
  bool released_ = false;
};

TEST_F(ComponentTest, AMonitorStopTerminatesInsideOnFailNeverTouchesTheReleasedObject) {
  kivtest::ManualClock clock;
  BlockingFailSink sink;
  IChannelList* cl = CreateWithSink(&sink);
  ASSERT_NE(cl, nullptr);

  // No file service is registered: every fetch fails at once. The fixed and
  // time-varying tasks make their three attempts at Start and are not run
  // again, so the monitor reports the first of them 40 s later.
  ASSERT_EQ(cl->Start(1 | 4), S_OK);
  sink.blockOn = static_cast<CChannelListObject*>(cl)->Service().Monitor().ThreadId();
  ASSERT_TRUE(clock.AdvanceUntil([&] { return sink.Blocked(); }, 60'000, 250));
  {
    kivtest::Ticker ticker;
    EXPECT_EQ(cl->Stop(), S_OK);  // the monitor is terminated after its 2 s
  }
  EXPECT_EQ(cl->Release(), 0u);  // the host lets the object go
  // The terminated thread is still inside the sink: what it goes on to use,
  // and the module whose code it runs, are still there.
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  sink.Let();
  EXPECT_TRUE(kivtest::WaitFor([] { return DllCanUnloadNow() == S_OK; }));
  EXPECT_TRUE(kivtest::WaitFor([&] { return sink.refs.load() == 1; }));  // all given back
}

// Lets the object go from inside OnFail, as a host that gives up on the
// service there does.
class ReleasingFailSink : public RecordingSink {
 public:
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS*, VARIANT*,
                                   EXCEPINFO*, UINT*) override {
    if (id == DISPID_OnFail) {
      if (IChannelList* object = target.exchange(nullptr)) {
        left = object->Release();
        returned = true;
      }
    }
    return S_OK;
  }
  std::atomic<IChannelList*> target{nullptr};
  std::atomic<bool> returned{false};
  std::atomic<ULONG> left{99};
};

// The last Release on the service's own thread cannot stop the service there
// (Stop would wait for that thread): it returns at once, and the object ends
// on another thread once the event has returned.
TEST_F(ComponentTest, TheLastReleaseInsideAnEventEndsTheObjectAfterTheEvent) {
  kivtest::ManualClock clock;
  ReleasingFailSink sink;
  IChannelList* cl = CreateWithSink(&sink);
  ASSERT_NE(cl, nullptr);

  // No file service is registered: the first task is overdue 40 s after Start.
  ASSERT_EQ(cl->Start(1 | 4), S_OK);
  sink.target = cl;  // the sink now holds the host's only reference
  if (!clock.AdvanceUntil([&] { return sink.returned.load(); }, 60'000, 250)) {
    FAIL() << "Release inside OnFail did not return";  // the object is left as it hangs
  }
  EXPECT_EQ(sink.left.load(), 0u);
  {
    kivtest::Ticker ticker;  // the ending thread's Stop waits on the clock
    EXPECT_TRUE(kivtest::WaitFor([] { return DllCanUnloadNow() == S_OK; }));
  }
  EXPECT_TRUE(kivtest::WaitFor([&] { return sink.refs.load() == 1; }));  // unadvised with it
}

TEST_F(ComponentTest, UnregistrationReportsTheFirstRealFailure) {
  const std::string clsid = plat::GuidToString(CLSID_ChannelList);
  EXPECT_EQ(DllUnregisterServer(), S_OK);  // nothing registered: nothing is missing
  ASSERT_EQ(DllRegisterServer(), S_OK);
  // The registry cannot be written while its lock file cannot be opened.
  const std::string lock = prefix_.dir() + "/registry.lock";
  std::filesystem::remove(lock);
  // A directory under the lock file's name cannot be opened for writing, whatever the user's
  // permissions.
  ASSERT_TRUE(std::filesystem::create_directory(lock));
  // Win32 code 5 in the 0x8007xxxx range, where HRESULTs carry Win32 errors.
  const HRESULT accessDenied = static_cast<HRESULT>(0x80070005u);  // from ERROR_ACCESS_DENIED
  EXPECT_EQ(DllUnregisterServer(), accessDenied);
  EXPECT_TRUE(plat::RegKeyExists(("CLSID\\" + clsid).c_str()));  // the keys stay
  EXPECT_EQ(DllRegisterServer(), accessDenied);
  // With the directory gone the lock file can be opened again, and the same call now succeeds.
  std::filesystem::remove(lock);
  EXPECT_EQ(DllUnregisterServer(), S_OK);
  EXPECT_FALSE(plat::RegKeyExists(("CLSID\\" + clsid).c_str()));
  EXPECT_EQ(DllUnregisterServer(), S_OK);  // already gone
}

// Reads one text value; a null name means the key's default value. Failures come back as marker
// texts, so a failed comparison shows whether the key or the value was missing.
std::string Default(const std::string& key, const char* name = nullptr) {
  plat::RegKey k;
  if (k.Open(key.c_str()) != ERROR_SUCCESS) return "<no key>";
  char buf[512] = {};
  uint32_t type = 0, size = sizeof buf;
  if (k.QueryValue(name, &type, buf, &size) != ERROR_SUCCESS) return "<no value>";
  return buf;
}

TEST_F(ComponentTest, RegistrationWritesAndRemovesTheKeys) {
  ASSERT_EQ(DllRegisterServer(), S_OK);
  std::string clsid = plat::GuidToString(CLSID_ChannelList);
  std::string bb = plat::GuidToString(CLSID_BulletinBoard);
  std::string appid = plat::GuidToString(APPID_KivChannelListGet);
  // The two AppID keys point at each other: the id's key names the module, and the module's key
  // holds the id.
  EXPECT_EQ(Default("AppID\\" + appid), "KivChannelListGet");
  EXPECT_EQ(Default("AppID\\KivChannelListGet.DLL", "AppID"), appid);
  EXPECT_EQ(Default("KivChannelListGet.ChannelList.1"), "ChannelList Class");
  EXPECT_EQ(Default("KivChannelListGet.ChannelList.1\\CLSID"), clsid);
  EXPECT_EQ(Default("KivChannelListGet.ChannelList\\CurVer"), "KivChannelListGet.ChannelList.1");
  EXPECT_EQ(Default("CLSID\\" + clsid), "ChannelList Class");
  // The two classes register different threading models: ChannelList as Apartment, BulletinBoard
  // as Free.
  EXPECT_EQ(Default("CLSID\\" + clsid + "\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_EQ(Default("CLSID\\" + bb + "\\InprocServer32", "ThreadingModel"), "Free");
  EXPECT_EQ(Default("CLSID\\" + clsid + "\\VersionIndependentProgID"),
            "KivChannelListGet.ChannelList");
  EXPECT_EQ(Default("CLSID\\" + clsid + "\\TypeLib"),
            plat::GuidToString(LIBID_KivChannelListGetLib));
  // The path depends on where the module lies, so only its presence is checked; the ThreadingModel
  // check above has shown that the key exists.
  EXPECT_NE(Default("CLSID\\" + clsid + "\\InprocServer32"), "<no value>");
  ASSERT_EQ(DllUnregisterServer(), S_OK);
  EXPECT_FALSE(plat::RegKeyExists(("CLSID\\" + clsid).c_str()));
  EXPECT_FALSE(plat::RegKeyExists("KivChannelListGet.ChannelList"));
  EXPECT_TRUE(plat::RegKeyExists("CLSID"));  // never removed
}

// The module's entry point records the handle it is given at every
// notification, and refuses the process attach of a module it cannot locate.
TEST(ModuleEntry, RecordsTheHandleAndFailsAttachWithoutItsOwnFile) {
  plat::HMODULE own = plat::GetOwnModuleHandle();
  // (Some Linux builds of a test executable cannot open themselves by name.)
  if (own == nullptr) GTEST_SKIP() << "no handle for the test executable itself";
  EXPECT_TRUE(ModuleEntry(own, kModuleProcessAttach));
  EXPECT_EQ(ModuleHandle(), own);
  EXPECT_FALSE(ModuleEntry(nullptr, kModuleProcessAttach));
  // Thread notifications never fail, and still record what they are given.
  EXPECT_TRUE(ModuleEntry(nullptr, kModuleThreadAttach));
  // Also replaces the null recorded just before, so the test ends with the real handle in place.
  EXPECT_TRUE(ModuleEntry(own, kModuleThreadDetach));
  EXPECT_EQ(ModuleHandle(), own);
}

}  // namespace
