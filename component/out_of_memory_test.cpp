// Every entry point of the component under failing allocations: the n-th
// allocation made on the test's thread fails, for n = 1, 2, ... until the call
// no longer reaches it. Nothing may be thrown into the host; a call that fails
// gives E_OUTOFMEMORY and takes back all it had taken (memory, the module
// lock, references).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "component/channel_list_object.h"
#include "component/exports.h"
#include "component/ids.h"
#include "component/interfaces.h"
#include "component/module_state.h"
#include "platform/testing/temp_prefix.h"
#include "service/channel_list.h"
#include "service/service_test_support.h"

// ---- Allocation failures on demand -----------------------------------------
// This test binary's own global allocation functions: malloc and free, with a
// count of live blocks and a per-thread countdown to the allocation that fails.
// The thread sanitizer's runtime brings allocation functions of its own that
// cannot be replaced; there the tests are skipped.

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KIV_OWN_ALLOCATOR 0
#endif
#endif
#if !defined(KIV_OWN_ALLOCATOR) && defined(__SANITIZE_THREAD__)
#define KIV_OWN_ALLOCATOR 0
#endif
#ifndef KIV_OWN_ALLOCATOR
#define KIV_OWN_ALLOCATOR 1
#endif

namespace {

thread_local long t_failIn = 0;  // the allocation that fails, counted from 1; 0 = none
thread_local bool t_failed = false;
std::atomic<long> g_liveBlocks{0};

[[maybe_unused]] void* Allocate(std::size_t size, std::size_t align) noexcept {
  if (t_failIn > 0 && --t_failIn == 0) {
    t_failed = true;
    return nullptr;
  }
  if (size == 0) size = 1;
  void* p = nullptr;
  if (align <= alignof(std::max_align_t)) {
    p = std::malloc(size);
  } else {
    // Over-aligned: a plain block with room to align, the block's own address
    // kept just before the aligned one (the Windows runtime has no
    // aligned_alloc).
    void* raw = std::malloc(size + align + sizeof(void*));
    if (raw != nullptr) {
      auto at = reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*);
      at = (at + align - 1) / align * align;
      p = reinterpret_cast<void*>(at);
      static_cast<void**>(p)[-1] = raw;
    }
  }
  if (p != nullptr) g_liveBlocks.fetch_add(1, std::memory_order_relaxed);
  return p;
}

[[maybe_unused]] void Free(void* p) noexcept {
  if (p == nullptr) return;
  g_liveBlocks.fetch_sub(1, std::memory_order_relaxed);
  std::free(p);
}

[[maybe_unused]] void FreeAligned(void* p, std::align_val_t a) noexcept {
  if (static_cast<std::size_t>(a) <= alignof(std::max_align_t)) return Free(p);
  if (p == nullptr) return;
  g_liveBlocks.fetch_sub(1, std::memory_order_relaxed);
  std::free(static_cast<void**>(p)[-1]);
}

[[maybe_unused]] void* AllocateOrThrow(std::size_t size, std::size_t align) {
  void* p = Allocate(size, align);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

#if KIV_OWN_ALLOCATOR

void* operator new(std::size_t n) { return AllocateOrThrow(n, 0); }
void* operator new[](std::size_t n) { return AllocateOrThrow(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) {
  return AllocateOrThrow(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
  return AllocateOrThrow(n, static_cast<std::size_t>(a));
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n, 0); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n, 0); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Allocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Allocate(n, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }
void operator delete(void* p, std::align_val_t a) noexcept { FreeAligned(p, a); }
void operator delete[](void* p, std::align_val_t a) noexcept { FreeAligned(p, a); }
void operator delete(void* p, std::size_t, std::align_val_t a) noexcept { FreeAligned(p, a); }
void operator delete[](void* p, std::size_t, std::align_val_t a) noexcept { FreeAligned(p, a); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete(void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
  FreeAligned(p, a);
}
void operator delete[](void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
  FreeAligned(p, a);
}
#endif

namespace {

// Runs `call` with the n-th allocation failing, for n = 1, 2, ..., until a
// run does not reach the failing allocation. `call` returns its HRESULT;
// `check` looks at what a failed run left behind. Returns the number of runs
// in which an allocation failed. With `sparse`, n grows by an eighth each
// time (for calls that make thousands of allocations).
template <typename Call, typename Check>
int EveryAllocationFails(Call&& call, Check&& check, bool sparse = false) {
  int failures = 0;
  for (long n = 1; n < 1000000; n += sparse ? 1 + n / 8 : 1) {
    t_failed = false;
    t_failIn = n;
    HRESULT hr = S_OK;
    bool threw = false;
    try {
      hr = call();
    } catch (...) {
      threw = true;
    }
    t_failIn = 0;
    EXPECT_FALSE(threw) << "allocation " << n;
    if (!t_failed) return failures;
    ++failures;
    check(hr);
  }
  ADD_FAILURE() << "never got past the failures";
  return 0;
}

IClassFactory* Factory(REFCLSID clsid) {
  IClassFactory* f = nullptr;
  EXPECT_EQ(DllGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&f)), S_OK);
  return f;
}

// A sink that only counts its references.
class CountingSink : public IDispatch {
 public:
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
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, OLECHAR**, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS*, VARIANT*,
                                   EXCEPINFO*, UINT*) override {
    return S_OK;
  }
  std::atomic<ULONG> refs{1};
};

class OutOfMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!KIV_OWN_ALLOCATOR) GTEST_SKIP() << "allocation functions owned by the sanitizer";
  }
  kivtest::TempPrefix prefix_;
};

TEST_F(OutOfMemoryTest, GettingAClassFactoryFailsCleanlyAndWorksNextTime) {
  IClassFactory* f = nullptr;
  const int failures = EveryAllocationFails(
      [&] { return DllGetClassObject(CLSID_ChannelList, IID_IClassFactory, (void**)&f); },
      [&](HRESULT hr) {
        EXPECT_EQ(hr, E_OUTOFMEMORY);
        EXPECT_EQ(f, nullptr);
      });
  EXPECT_GE(failures, 1);  // the factory is made at the first request
  ASSERT_NE(f, nullptr);
  f->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(OutOfMemoryTest, CreateInstanceTakesEverythingBack) {
  for (const CLSID* clsid : {&CLSID_ChannelList, &CLSID_BulletinBoard}) {
    for (bool aggregated : {false, true}) {
      SCOPED_TRACE(testing::Message() << (clsid == &CLSID_ChannelList ? "ChannelList" : "Board")
                                      << (aggregated ? " aggregated" : ""));
      IClassFactory* f = Factory(*clsid);
      CountingSink outer;  // stands in for an aggregating object
      REFIID iid = aggregated                    ? IID_IUnknown
                   : clsid == &CLSID_ChannelList ? IID_IChannelList
                                                 : IID_IBulletinBoard;
      // A first object made and released, so that what stays made once (the
      // log switch, per-thread records) is not counted against the others.
      IUnknown* obj = nullptr;
      ASSERT_EQ(f->CreateInstance(aggregated ? &outer : nullptr, iid, (void**)&obj), S_OK);
      obj->Release();
      const long blocks = g_liveBlocks.load();
      const long locks = ModuleLockCount();
      const int failures = EveryAllocationFails(
          [&] {
            obj = reinterpret_cast<IUnknown*>(1);
            return f->CreateInstance(aggregated ? &outer : nullptr, iid, (void**)&obj);
          },
          [&](HRESULT hr) {
            EXPECT_EQ(hr, E_OUTOFMEMORY);
            EXPECT_EQ(obj, nullptr);
            EXPECT_EQ(ModuleLockCount(), locks);
            EXPECT_EQ(g_liveBlocks.load(), blocks);
            EXPECT_EQ(outer.refs.load(), 1u);
          });
      if (clsid == &CLSID_ChannelList) {
        EXPECT_GT(failures, 10);
      }
      ASSERT_NE(obj, nullptr);
      obj->Release();
      EXPECT_EQ(ModuleLockCount(), locks);
      f->Release();
    }
  }
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(OutOfMemoryTest, EnumeratingConnectionsAndCloningFailCleanly) {
  IClassFactory* f = Factory(CLSID_ChannelList);
  IConnectionPointContainer* cpc = nullptr;
  ASSERT_EQ(f->CreateInstance(nullptr, IID_IConnectionPointContainer, (void**)&cpc), S_OK);
  f->Release();
  IConnectionPoint* cp = nullptr;
  ASSERT_EQ(cpc->FindConnectionPoint(DIID__IChannelListEvents, &cp), S_OK);
  CountingSink a, b;
  DWORD cookie;
  ASSERT_EQ(cp->Advise(&a, &cookie), S_OK);
  ASSERT_EQ(cp->Advise(&b, &cookie), S_OK);
  auto checkRefs = [&] {
    EXPECT_EQ(a.refs.load(), 2u);  // its own and the table's
    EXPECT_EQ(b.refs.load(), 2u);
  };
  IEnumConnections* en = nullptr;
  EXPECT_GE(EveryAllocationFails([&] { return cp->EnumConnections(&en); },
                                 [&](HRESULT hr) {
                                   EXPECT_EQ(hr, E_OUTOFMEMORY);
                                   EXPECT_EQ(en, nullptr);
                                   checkRefs();
                                 }),
            1);
  ASSERT_NE(en, nullptr);
  IEnumConnections* copy = nullptr;
  EXPECT_GE(EveryAllocationFails([&] { return en->Clone(&copy); },
                                 [&](HRESULT hr) {
                                   EXPECT_EQ(hr, E_OUTOFMEMORY);
                                   EXPECT_EQ(copy, nullptr);
                                   EXPECT_EQ(a.refs.load(), 3u);  // and the first enumerator's
                                 }),
            1);
  ASSERT_NE(copy, nullptr);
  copy->Release();
  en->Release();
  checkRefs();
  IEnumConnectionPoints* points = nullptr;
  EveryAllocationFails([&] { return cpc->EnumConnectionPoints(&points); },
                       [&](HRESULT hr) { EXPECT_EQ(hr, E_OUTOFMEMORY); });
  ASSERT_NE(points, nullptr);
  IEnumConnectionPoints* points2 = nullptr;
  EveryAllocationFails([&] { return points->Clone(&points2); },
                       [&](HRESULT hr) { EXPECT_EQ(hr, E_OUTOFMEMORY); });
  ASSERT_NE(points2, nullptr);
  points2->Release();
  points->Release();
  cp->Release();
  EXPECT_EQ(cpc->Release(), 0u);
  EXPECT_EQ(a.refs.load(), 1u);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(OutOfMemoryTest, AStartCutShortIsTakenBackWhole) {
  kivtest::ManualClock clock;
  IClassFactory* f = Factory(CLSID_ChannelList);
  IChannelList* cl = nullptr;
  ASSERT_EQ(f->CreateInstance(nullptr, IID_IChannelList, (void**)&cl), S_OK);
  f->Release();
  CChannelList& service = static_cast<CChannelListObject*>(cl)->Service();
  int outOfMemory = 0;
  EveryAllocationFails([&] { return cl->Start(1 | 4); },
                       [&](HRESULT hr) {
                         EXPECT_TRUE(hr == S_OK || hr == E_OUTOFMEMORY) << std::hex << hr;
                         if (hr == E_OUTOFMEMORY) {
                           ++outOfMemory;
                           EXPECT_FALSE(service.IsStarted());
                           EXPECT_FALSE(service.Monitor().IsRunning());
                           EXPECT_EQ(service.TaskQueue().RunningWorkerCount(), 0u);
                           EXPECT_EQ(service.FrequentTask(), nullptr);
                         }
                         // A failure the service absorbed (a task or an item
                         // left out) started it all the same.
                         kivtest::Ticker ticker;
                         EXPECT_EQ(cl->Stop(), S_OK);
                       });
  EXPECT_GE(outOfMemory, 1);
  EXPECT_TRUE(service.IsStarted());  // the last run got through
  {
    kivtest::Ticker ticker;
    EXPECT_EQ(cl->Release(), 0u);
  }
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(OutOfMemoryTest, RegistrationNeverThrows) {
  for (auto* entry : {&DllRegisterServer, &DllUnregisterServer}) {
    EXPECT_GE(EveryAllocationFails(
                  entry,
                  [](HRESULT hr) {
                    // From the code or from the registry's own error.
                    EXPECT_TRUE(hr == E_OUTOFMEMORY || hr == static_cast<HRESULT>(0x80070008u))
                        << std::hex << hr;
                  },
                  true),
              1);
  }
}

}  // namespace
