// The public host header against the component's own declarations. On Linux
// its types must lay out as the platform layer's and its identifiers, DISPIDs
// and flags must be the component's. On Windows it must agree with the header
// and identifiers widl writes from the IDL (GUIDs, vtable layout), with the
// type library's DISPIDs, and a host written with either must drive the DLL.
// Both: its start flags are the service's.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>

#include "channels/list_family.h"
#include "include/kivchannellist/channel_list_host.h"

#if defined(_WIN32)
#include "KivChannelListGet_h.h"
// The identifiers' definitions (widl's companion file, DECLSPEC_SELECTANY).
#include "KivChannelListGet_i.c"
#else
#include "component/ids.h"
#include "component/interfaces.h"
#include "platform/com.h"
#endif

namespace {

constexpr int I(int v) { return v; }

// The flags a host passes are the ones the service reads.
static_assert(I(kiv::kStartFileService) == I(::kStartFileService));
static_assert(I(kiv::kStartDownloadModule) == I(::kStartDownloadModule));
static_assert(I(kiv::kStartLive) == I(::kStartLive));
static_assert(I(kiv::kStartOnDemand) == I(::kStartOnDemand));

#if !defined(_WIN32)

// Host and component read each other's structures straight from memory. Equal sizes alone would
// not show two members swapped, so the offsets are compared as well.
static_assert(sizeof(kiv::GUID) == sizeof(GUID));
static_assert(sizeof(kiv::VARIANT) == sizeof(VARIANT));
static_assert(offsetof(kiv::VARIANT, lVal) == offsetof(VARIANT, lVal));
static_assert(offsetof(kiv::VARIANT, dblVal) == offsetof(VARIANT, dblVal));
// The member's name differs between the two declarations; only its place in memory has to match.
static_assert(offsetof(kiv::VARIANT, pszVal) == offsetof(VARIANT, pcVal));
static_assert(sizeof(kiv::DISPPARAMS) == sizeof(DISPPARAMS));
static_assert(offsetof(kiv::DISPPARAMS, cArgs) == offsetof(DISPPARAMS, cArgs));
static_assert(offsetof(kiv::DISPPARAMS, cNamedArgs) == offsetof(DISPPARAMS, cNamedArgs));
// The tag tells a reader which union member is valid, so both sides must number the types alike.
static_assert(I(kiv::VT_LPSTR) == I(VT_LPSTR) && I(kiv::VT_I4) == I(VT_I4) &&
              I(kiv::VT_R8) == I(VT_R8));
// A sink tells events apart by this number alone, as the switch in the example host's Invoke does;
// a mismatch would deliver one event as another.
static_assert(I(kiv::DISPID_OnGet) == I(DISPID_OnGet) &&
              I(kiv::DISPID_OnFail) == I(DISPID_OnFail) &&
              I(kiv::DISPID_OnDnMessage) == I(DISPID_OnDnMessage) &&
              I(kiv::DISPID_OnProgress) == I(DISPID_OnProgress) &&
              I(kiv::DISPID_OnStart) == I(DISPID_OnStart));
static_assert(kiv::E_NOTIMPL == E_NOTIMPL && kiv::E_FAIL == E_FAIL);

// The two GUID types are separate declarations, so their bytes are compared. The size assertion
// above keeps the read of sizeof b bytes within `a`.
bool Same(const kiv::GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof b) == 0; }

TEST(PublicHeader, IdentifiersAreTheComponentsAndThePlatforms) {
  EXPECT_TRUE(Same(kiv::LIBID_KivChannelListGetLib, LIBID_KivChannelListGetLib));
  EXPECT_TRUE(Same(kiv::CLSID_ChannelList, CLSID_ChannelList));
  EXPECT_TRUE(Same(kiv::CLSID_BulletinBoard, CLSID_BulletinBoard));
  EXPECT_TRUE(Same(kiv::IID_IChannelList, IID_IChannelList));
  EXPECT_TRUE(Same(kiv::IID_IBulletinBoard, IID_IBulletinBoard));
  EXPECT_TRUE(Same(kiv::DIID__IChannelListEvents, DIID__IChannelListEvents));
  EXPECT_TRUE(Same(kiv::IID_IUnknown, IID_IUnknown));
  EXPECT_TRUE(Same(kiv::IID_IClassFactory, IID_IClassFactory));
  EXPECT_TRUE(Same(kiv::IID_IDispatch, IID_IDispatch));
  EXPECT_TRUE(Same(kiv::IID_IConnectionPointContainer, IID_IConnectionPointContainer));
  EXPECT_TRUE(Same(kiv::IID_IConnectionPoint, IID_IConnectionPoint));
  EXPECT_TRUE(Same(kiv::IID_NULL, IID_NULL));
}

// The checked readers of event arguments.
TEST(PublicHeader, EventArgumentsAreReadOnlyWithTheirType) {
  char text[] = "abc";
  kiv::VARIANT v[2] = {};
  v[0].vt = kiv::VT_LPSTR;
  v[0].pszVal = text;
  v[1].vt = kiv::VT_I4;
  v[1].lVal = 3;
  // Two positional arguments and no named ones: index 0 holds the text, index 1 the integer.
  kiv::DISPPARAMS p{v, nullptr, 2, 0};
  int32_t n = 0;
  double d = 0;
  EXPECT_STREQ(kiv::ArgText(&p, 0), "abc");
  // Index 1 exists but is no text, and index 2 equals cArgs, one past the last argument. Both must
  // give null.
  EXPECT_EQ(kiv::ArgText(&p, 1), nullptr);
  EXPECT_EQ(kiv::ArgText(&p, 2), nullptr);
  EXPECT_TRUE(kiv::ArgInt(&p, 1, &n));
  EXPECT_EQ(n, 3);
  EXPECT_FALSE(kiv::ArgInt(&p, 0, &n));
  EXPECT_FALSE(kiv::ArgDouble(&p, 1, &d));
  EXPECT_EQ(kiv::ArgText(nullptr, 0), nullptr);
}

#else  // Windows: against widl's header of the IDL

// An interface without data members is just a vtable pointer, so this shows that neither side adds
// data. The order of the methods is left to VtableIsWidls.
static_assert(sizeof(kiv::IChannelList) == sizeof(::IChannelList));
static_assert(sizeof(kiv::IBulletinBoard) == sizeof(::IBulletinBoard));

TEST(PublicHeader, IdentifiersAreTheIdls) {
  EXPECT_TRUE(IsEqualGUID(kiv::LIBID_KivChannelListGetLib, LIBID_KivChannelListGetLib));
  EXPECT_TRUE(IsEqualGUID(kiv::CLSID_ChannelList, CLSID_ChannelList));
  EXPECT_TRUE(IsEqualGUID(kiv::CLSID_BulletinBoard, CLSID_BulletinBoard));
  EXPECT_TRUE(IsEqualGUID(kiv::IID_IChannelList, IID_IChannelList));
  // This GUID is the one attached to the interface type itself, checked besides the separately
  // defined constant.
  EXPECT_TRUE(IsEqualGUID(kiv::IID_IChannelList, __uuidof(::IChannelList)));
  EXPECT_TRUE(IsEqualGUID(kiv::IID_IBulletinBoard, IID_IBulletinBoard));
  EXPECT_TRUE(IsEqualGUID(kiv::DIID__IChannelListEvents, DIID__IChannelListEvents));
}

// Which IChannelList method a call through a vtable reached.
enum Called { kNone, kIsChange, kGetInfo, kStart, kStop, kFresh, kSetCurLabel };

// Implements widl's IChannelList and records each call.
class Probe : public ::IChannelList {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // Fixed counts: the test's unique_ptr owns the probe, so Release never deletes it. The 2 also
  // lets the test recognise that a call landed here.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE IsChange(BOOL*) override { return Record(kIsChange); }
  HRESULT STDMETHODCALLTYPE GetChannelListInfo(BSTR*) override { return Record(kGetInfo); }
  HRESULT STDMETHODCALLTYPE Start(BOOL flags) override { return Record(kStart, flags); }
  HRESULT STDMETHODCALLTYPE Stop() override { return Record(kStop); }
  // Echoes the flag through `ret`, so the caller can see that both arguments arrived in their
  // places.
  HRESULT STDMETHODCALLTYPE Fresh(ULONG flag, LONG* ret) override {
    if (ret) *ret = static_cast<LONG>(flag);
    return Record(kFresh, static_cast<long>(flag));
  }
  HRESULT STDMETHODCALLTYPE SetCurLabel(BOOL v) override { return Record(kSetCurLabel, v); }
  Called called = kNone;
  long arg = 0;

 private:
  // Keeps the last call only, so the test checks after each one.
  HRESULT Record(Called c, long a = 0) {
    called = c;
    arg = a;
    return S_OK;
  }
};

// The same object seen through the public header's declaration, as a host
// sees a pointer it got from CreateInstance (opaque to the optimizer).
__attribute__((noinline)) kiv::IChannelList* AsPublic(::IChannelList* p) {
  void* raw = p;
  // The empty asm claims to modify `raw`, so the compiler cannot trace the pointer back to Probe
  // and bind the calls directly. They really go through the vtable, which is what the test
  // measures.
  asm volatile("" : "+r"(raw));
  return static_cast<kiv::IChannelList*>(raw);
}

// Each call uses the slot number of the public declaration, while Probe's table follows widl's. If
// two methods were in a different order, the recorded value would name the wrong one.
TEST(PublicHeader, VtableIsWidls) {
  auto probe = std::make_unique<Probe>();
  kiv::IChannelList* pub = AsPublic(probe.get());
  BOOL b = 0;
  BSTR s = nullptr;
  LONG r = 0;
  pub->IsChange(&b);
  EXPECT_EQ(probe->called, kIsChange);
  pub->GetChannelListInfo(&s);
  EXPECT_EQ(probe->called, kGetInfo);
  pub->Start(kiv::kStartFileService | kiv::kStartLive);
  EXPECT_EQ(probe->called, kStart);
  // The two flags passed above combine to 5.
  EXPECT_EQ(probe->arg, 5);
  pub->Stop();
  EXPECT_EQ(probe->called, kStop);
  pub->Fresh(kiv::kFreshNow, &r);
  EXPECT_EQ(probe->called, kFresh);
  // kFreshNow is 1, and Probe wrote it back through the pointer.
  EXPECT_EQ(r, 1);
  pub->SetCurLabel(7);
  EXPECT_EQ(probe->called, kSetCurLabel);
  EXPECT_EQ(probe->arg, 7);
  EXPECT_EQ(pub->AddRef(), 2u);
}

// The DISPIDs are the type library's.
TEST(PublicHeader, DispidsAreTheTypeLibrarys) {
  wchar_t path[MAX_PATH] = {};
  // Length -1 converts up to and including the NUL, so success returns at least 1 and 0 means
  // failure.
  ASSERT_GT(MultiByteToWideChar(CP_ACP, 0, KIV_TEST_TLB, -1, path, MAX_PATH), 0);
  ITypeLib* lib = nullptr;
  // REGKIND_NONE loads the library without registering it, so the test leaves the registry alone.
  ASSERT_EQ(LoadTypeLibEx(path, REGKIND_NONE, &lib), S_OK);
  ITypeInfo* info = nullptr;
  ASSERT_EQ(lib->GetTypeInfoOfGuid(kiv::DIID__IChannelListEvents, &info), S_OK);
  const struct {
    const wchar_t* name;
    DISPID id;
  } members[] = {{L"OnStart", kiv::DISPID_OnStart},
                 {L"OnGet", kiv::DISPID_OnGet},
                 {L"OnFail", kiv::DISPID_OnFail},
                 {L"OnDnMessage", kiv::DISPID_OnDnMessage},
                 {L"OnProgress", kiv::DISPID_OnProgress}};
  for (const auto& m : members) {
    // GetIDsOfNames takes an array of non-const name pointers; here it is an array of one.
    LPOLESTR name = const_cast<LPOLESTR>(m.name);
    MEMBERID id = 0;
    EXPECT_EQ(info->GetIDsOfNames(&name, 1, &id), S_OK) << m.name;
    EXPECT_EQ(id, m.id) << m.name;
  }
  info->Release();
  lib->Release();
}

// A host's few calls, the same source against either declaration.
template <class ChannelList, class Container, class Point>
void DriveAsAHost(ChannelList* cl, REFIID cpcIid, REFIID eventsIid) {
  // 42 is neither TRUE nor FALSE, so the check after the call shows that the unimplemented method
  // left the output untouched.
  BOOL changed = 42;
  EXPECT_EQ(cl->IsChange(&changed), E_NOTIMPL);
  EXPECT_EQ(changed, 42);
  LONG r = 0;
  EXPECT_EQ(cl->Fresh(3, &r), S_OK);
  EXPECT_EQ(r, 3);
  EXPECT_EQ(cl->SetCurLabel(1), S_OK);
  // Start was never called on this object; Stop must succeed all the same.
  EXPECT_EQ(cl->Stop(), S_OK);
  Container* cpc = nullptr;
  ASSERT_EQ(cl->QueryInterface(cpcIid, reinterpret_cast<void**>(&cpc)), S_OK);
  Point* cp = nullptr;
  // EXPECT, not ASSERT, so that a failure still reaches the release of `cpc`; `cp` is tested for
  // null for the same reason.
  EXPECT_EQ(cpc->FindConnectionPoint(eventsIid, &cp), S_OK);
  if (cp) cp->Release();
  cpc->Release();
}

// Goes from the DLL's export to a class factory to the object, without any registration. Returns
// null if the export is missing or the class is refused. The caller owns the returned reference;
// the factory is released here.
template <class ChannelList>
ChannelList* Create(HMODULE dll, REFCLSID clsid, REFIID iid) {
  auto get = reinterpret_cast<kiv::DllGetClassObjectFn>(
      reinterpret_cast<void*>(GetProcAddress(dll, "DllGetClassObject")));
  if (get == nullptr) return nullptr;
  IClassFactory* f = nullptr;
  if (FAILED(get(clsid, IID_IClassFactory, reinterpret_cast<void**>(&f)))) return nullptr;
  ChannelList* cl = nullptr;
  f->CreateInstance(nullptr, iid, reinterpret_cast<void**>(&cl));
  f->Release();
  return cl;
}

TEST(PublicHeader, AHostWithEitherHeaderDrivesTheDll) {
  // SUCCEEDED also accepts S_FALSE, returned when COM is already initialised on this thread; that
  // result needs its CoUninitialize too.
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  HMODULE dll = LoadLibraryA(KIV_TEST_DLL);
  ASSERT_NE(dll, nullptr);
  {
    auto* pub = Create<kiv::IChannelList>(dll, kiv::CLSID_ChannelList, kiv::IID_IChannelList);
    ASSERT_NE(pub, nullptr);
    DriveAsAHost<kiv::IChannelList, kiv::IConnectionPointContainer, kiv::IConnectionPoint>(
        pub, kiv::IID_IConnectionPointContainer, kiv::DIID__IChannelListEvents);
    pub->Release();
  }
  {
    auto* gen = Create< ::IChannelList>(dll, CLSID_ChannelList, IID_IChannelList);
    ASSERT_NE(gen, nullptr);
    DriveAsAHost< ::IChannelList, ::IConnectionPointContainer, ::IConnectionPoint>(
        gen, IID_IConnectionPointContainer, DIID__IChannelListEvents);
    gen->Release();
  }
  // Both objects are released by now; their code lives in the DLL, so a Release after this call
  // would jump into unmapped memory.
  FreeLibrary(dll);
  CoUninitialize();
}

#endif

}  // namespace
