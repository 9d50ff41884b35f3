// The registered module through the system's component model: created by
// ProgID with CoCreateInstance, called through the system's vtables, the
// connection point's HRESULTs, hosts on the wrong thread, and unloading after
// the last Release. The suite registers the module for its run and removes the
// registration afterwards.
#include <gtest/gtest.h>

#include <thread>

#include "component/ids.h"
#include "component/interfaces.h"
#include "component/windows/win_test_support.h"

namespace {

using kivwin::ComPtr;

constexpr wchar_t kModuleName[] = L"KivChannelListGet.dll";

HRESULT CallExport(const char* name) {
  std::wstring path = kivwin::WinPath(KIV_TEST_DLL);
  HMODULE m = LoadLibraryW(path.c_str());
  if (m == nullptr) return E_FAIL;
  using Fn = HRESULT(STDAPICALLTYPE*)();
  auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, name)));
  HRESULT hr = fn != nullptr ? fn() : E_FAIL;
  FreeLibrary(m);
  return hr;
}

// A sink that answers to the event interface, or (refuse) to nothing but IUnknown.
class Sink : public IDispatch {
 public:
  explicit Sink(bool refuse = false) : refuse_(refuse) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualGUID(riid, IID_IUnknown) ||
        (!refuse_ &&
         (IsEqualGUID(riid, IID_IDispatch) || IsEqualGUID(riid, DIID__IChannelListEvents)))) {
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
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return S_OK;
  }
  std::atomic<ULONG> refs{1};

 private:
  bool refuse_;
};

class ComTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(CallExport("DllRegisterServer"), S_OK); }
  static void TearDownTestSuite() { EXPECT_EQ(CallExport("DllUnregisterServer"), S_OK); }

  void SetUp() override { ASSERT_EQ(apartment_.Result(), S_OK); }

  ComPtr<IChannelList> Create() {
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(L"KivChannelListGet.ChannelList", &clsid), S_OK);
    EXPECT_TRUE(IsEqualGUID(clsid, CLSID_ChannelList));
    ComPtr<IChannelList> list;
    EXPECT_EQ(
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IChannelList, list.OutVoid()),
        S_OK);
    return list;
  }

  kivwin::Apartment apartment_;
};

TEST_F(ComTest, CreatedByProgIdAndCalledThroughTheSystemsVtable) {
  ComPtr<IChannelList> list = Create();
  ASSERT_TRUE(list);
  ComPtr<IDispatch> disp;
  EXPECT_EQ(list->QueryInterface(IID_IDispatch, disp.OutVoid()), E_NOINTERFACE);
  ComPtr<IProvideClassInfo> info;
  EXPECT_EQ(list->QueryInterface(IID_IProvideClassInfo, info.OutVoid()), E_NOINTERFACE);
  BOOL changed = 7;
  EXPECT_EQ(list->IsChange(&changed), E_NOTIMPL);
  EXPECT_EQ(changed, 7);
  BSTR xml = reinterpret_cast<BSTR>(&changed);
  EXPECT_EQ(list->GetChannelListInfo(&xml), E_NOTIMPL);
  EXPECT_EQ(xml, reinterpret_cast<BSTR>(&changed));
  LONG ret = 0;
  EXPECT_EQ(list->Fresh(0, &ret), S_OK);
  EXPECT_EQ(list->SetCurLabel(TRUE), S_OK);
  EXPECT_EQ(list->Stop(), S_OK);
}

TEST_F(ComTest, ConnectionPointResults) {
  ComPtr<IChannelList> list = Create();
  ASSERT_TRUE(list);
  ComPtr<IConnectionPointContainer> cpc;
  ASSERT_EQ(list->QueryInterface(IID_IConnectionPointContainer, cpc.OutVoid()), S_OK);
  ComPtr<IConnectionPoint> cp;
  EXPECT_EQ(cpc->FindConnectionPoint(IID_IChannelList, cp.Out()), CONNECT_E_NOCONNECTION);
  ASSERT_EQ(cpc->FindConnectionPoint(DIID__IChannelListEvents, cp.Out()), S_OK);
  IID iid{};
  EXPECT_EQ(cp->GetConnectionInterface(&iid), S_OK);
  EXPECT_TRUE(IsEqualGUID(iid, DIID__IChannelListEvents));

  DWORD cookie = 99;
  Sink sink, other, refusing(true);
  EXPECT_EQ(cp->Advise(nullptr, &cookie), E_POINTER);
  EXPECT_EQ(cp->Advise(&sink, nullptr), E_POINTER);
  EXPECT_EQ(cp->Advise(&refusing, &cookie), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(refusing.refs, 1u);
  ASSERT_EQ(cp->Advise(&sink, &cookie), S_OK);
  EXPECT_EQ(cookie, 1u);
  DWORD second = 0;
  ASSERT_EQ(cp->Advise(&other, &second), S_OK);
  EXPECT_EQ(second, 2u);
  EXPECT_EQ(cp->Unadvise(1), S_OK);
  EXPECT_EQ(cp->Unadvise(1), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(cp->Unadvise(99), CONNECT_E_NOCONNECTION);
  ASSERT_EQ(cp->Advise(&sink, &cookie), S_OK);
  EXPECT_EQ(cookie, 1u);  // a freed cookie is handed out again
  EXPECT_EQ(cp->Unadvise(1), S_OK);
  EXPECT_EQ(cp->Unadvise(2), S_OK);
  EXPECT_EQ(sink.refs, 1u);
  EXPECT_EQ(other.refs, 1u);
}

TEST_F(ComTest, AggregationAskingForAnotherInterfaceIsRefused) {
  Sink outer;
  ComPtr<IChannelList> list;
  EXPECT_EQ(CoCreateInstance(CLSID_ChannelList, &outer, CLSCTX_INPROC_SERVER, IID_IChannelList,
                             list.OutVoid()),
            CLASS_E_NOAGGREGATION);
  EXPECT_FALSE(list);
}

// A host thread that never entered an apartment gets no object.
TEST_F(ComTest, HostNotInAnApartment) {
  HRESULT hr = S_OK;
  std::thread t([&hr] {
    IChannelList* list = nullptr;
    hr = CoCreateInstance(CLSID_ChannelList, nullptr, CLSCTX_INPROC_SERVER, IID_IChannelList,
                          reinterpret_cast<void**>(&list));
    if (list != nullptr) list->Release();
  });
  t.join();
  EXPECT_EQ(hr, CO_E_NOTINITIALIZED);
}

using CanUnloadFn = HRESULT(STDAPICALLTYPE*)();

HRESULT CanUnloadNow() {
  HMODULE m = GetModuleHandleW(kModuleName);
  if (m == nullptr) return E_UNEXPECTED;
  auto fn =
      reinterpret_cast<CanUnloadFn>(reinterpret_cast<void*>(GetProcAddress(m, "DllCanUnloadNow")));
  return fn != nullptr ? fn() : E_UNEXPECTED;
}

TEST_F(ComTest, LastReleaseLetsTheSystemUnloadTheModule) {
  {
    ComPtr<IChannelList> list = Create();
    ASSERT_TRUE(list);
    EXPECT_EQ(CanUnloadNow(), S_FALSE);
    CoFreeUnusedLibraries();
    EXPECT_NE(GetModuleHandleW(kModuleName), nullptr);  // still in use
  }
  EXPECT_EQ(CanUnloadNow(), S_OK);
  CoFreeUnusedLibraries();
  EXPECT_EQ(GetModuleHandleW(kModuleName), nullptr);
}

TEST_F(ComTest, BulletinBoardKeepsTheModuleWhileItLives) {
  // Created from the multi-threaded apartment, where the free-threaded class
  // lives, so the interface is the object's own.
  HRESULT created = E_FAIL, whileAlive = E_FAIL, afterRelease = E_FAIL;
  bool loadedAfter = true;
  std::thread t([&] {
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return;
    IUnknown* board = nullptr;
    created = CoCreateInstance(CLSID_BulletinBoard, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IBulletinBoard, reinterpret_cast<void**>(&board));
    whileAlive = CanUnloadNow();
    if (board != nullptr) board->Release();
    afterRelease = CanUnloadNow();
    CoFreeUnusedLibrariesEx(0, 0);
    loadedAfter = GetModuleHandleW(kModuleName) != nullptr;
    CoUninitialize();
  });
  t.join();
  EXPECT_EQ(created, S_OK);
  EXPECT_EQ(whileAlive, S_FALSE);
  EXPECT_EQ(afterRelease, S_OK);
  EXPECT_FALSE(loadedAfter);
}

// A host in the multi-threaded apartment (last in this file: the system's
// apartment thread that hosts the object keeps a reference to the class factory,
// and so the module loaded, until the process ends): the apartment-model object lives on
// an apartment thread of the system's, and IChannelList, which is neither a
// dispatch nor a dual interface and has no proxy, cannot be handed across.
TEST_F(ComTest, HostInTheMultiThreadedApartment) {
  HRESULT hr = S_OK;
  HRESULT unknownHr = S_OK;
  std::thread t([&] {
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return;
    IChannelList* list = nullptr;
    hr = CoCreateInstance(CLSID_ChannelList, nullptr, CLSCTX_INPROC_SERVER, IID_IChannelList,
                          reinterpret_cast<void**>(&list));
    if (list != nullptr) list->Release();
    IUnknown* unk = nullptr;
    unknownHr = CoCreateInstance(CLSID_ChannelList, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                 reinterpret_cast<void**>(&unk));
    if (unk != nullptr) unk->Release();
    CoUninitialize();
  });
  t.join();
  EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
  std::printf("IChannelList from the MTA: 0x%08lX; IUnknown: 0x%08lX\n",
              static_cast<unsigned long>(hr), static_cast<unsigned long>(unknownHr));
}

}  // namespace
