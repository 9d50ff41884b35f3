// The registered module through the system's component model: created by
// ProgID with CoCreateInstance, called through the system's vtables, the
// connection point's HRESULTs, hosts on the wrong thread, and unloading after
// the last Release. The suite registers the module for its run and removes the
// registration afterwards.
#include <gtest/gtest.h>

#include <thread>
#include <tuple>
#include <vector>

#include "component/ids.h"
#include "component/interfaces.h"
#include "component/windows/win_test_support.h"

namespace {

using kivwin::ComPtr;

constexpr wchar_t kModuleName[] = L"KivChannelListGet.dll";

HRESULT CallExportOf(const std::wstring& path, const char* name) {
  HMODULE m = LoadLibraryW(path.c_str());
  if (m == nullptr) return E_FAIL;
  using Fn = HRESULT(STDAPICALLTYPE*)();
  auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, name)));
  HRESULT hr = fn != nullptr ? fn() : E_FAIL;
  FreeLibrary(m);
  return hr;
}

HRESULT CallExport(const char* name) { return CallExportOf(kivwin::WinPath(KIV_TEST_DLL), name); }

// The default value of a key under HKEY_CLASSES_ROOT, read with the wide call.
std::wstring ClassesRootDefault(const std::wstring& key) {
  wchar_t buf[1024] = {};
  DWORD size = sizeof buf;
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, buf, &size) !=
      ERROR_SUCCESS) {
    return L"<none>";
  }
  return buf;
}

std::wstring ClsidKey(REFCLSID clsid) {
  wchar_t text[64] = {};
  StringFromGUID2(clsid, text, 64);
  return std::wstring(L"CLSID\\") + text;
}

BOOL CALLBACK CollectLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD lang, LONG_PTR param) {
  reinterpret_cast<std::vector<WORD>*>(param)->push_back(lang);
  return TRUE;
}

// A copy of the module in `folder` (created), removed again when it goes.
class ModuleCopy {
 public:
  explicit ModuleCopy(const std::wstring& folder) : folder_(folder) {
    CreateDirectoryW(folder_.c_str(), nullptr);
    path_ = folder_ + L"\\KivChannelListGet.dll";
    ok_ = CopyFileW(kivwin::WinPath(KIV_TEST_DLL).c_str(), path_.c_str(), FALSE) != FALSE;
  }
  ~ModuleCopy() {
    CoFreeUnusedLibraries();
    DeleteFileW(path_.c_str());
    RemoveDirectoryW(folder_.c_str());
  }
  bool ok() const { return ok_; }
  const std::wstring& path() const { return path_; }

 private:
  std::wstring folder_;
  std::wstring path_;
  bool ok_ = false;
};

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

// A window-less host waits on its thread's own messages: Stop dispatches
// window messages while it waits for the workers, but leaves the messages
// posted to the thread, WM_QUIT with its code among them, for the host's loop.
TEST_F(ComTest, StopLeavesTheHostThreadsOwnMessagesInOrder) {
  ComPtr<IChannelList> list = Create();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->Start(1 | 4), S_OK);
  const DWORD self = GetCurrentThreadId();
  ASSERT_TRUE(PostThreadMessageW(self, WM_APP + 1, 11, 12));
  ASSERT_TRUE(PostThreadMessageW(self, WM_APP + 2, 21, 22));
  PostQuitMessage(5);
  EXPECT_EQ(list->Stop(), S_OK);
  std::vector<std::tuple<UINT, WPARAM, LPARAM>> got;
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.hwnd != nullptr) {
      DispatchMessageW(&m);
      continue;
    }
    got.emplace_back(m.message, m.wParam, m.lParam);
    if (m.message == WM_QUIT) break;
  }
  const std::vector<std::tuple<UINT, WPARAM, LPARAM>> expected = {
      {WM_APP + 1, 11, 12}, {WM_APP + 2, 21, 22}, {WM_QUIT, 5, 0}};
  EXPECT_EQ(got, expected);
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

// Registration from a folder whose name the ANSI code page cannot hold (here
// Chinese and Devanagari, outside 1252 and 936 alike): the path is taken and
// written wide, and the object is created from there.
TEST_F(ComTest, RegistersFromAFolderOutsideTheAnsiCodePage) {
  ModuleCopy copy(L"C:\\\u9891\u9053 \u5e93 \u0915");
  // The emulator stores such a name only where the host's locale is UTF-8
  // (the com_tests_wide_folder run).
  if (!copy.ok()) GTEST_SKIP() << "this system cannot hold the folder's name";
  EXPECT_EQ(CallExportOf(copy.path(), "DllRegisterServer"), S_OK);
  EXPECT_EQ(ClassesRootDefault(ClsidKey(CLSID_ChannelList) + L"\\InprocServer32"), copy.path());
  {
    ComPtr<IChannelList> list;
    EXPECT_EQ(CoCreateInstance(CLSID_ChannelList, nullptr, CLSCTX_INPROC_SERVER, IID_IChannelList,
                               list.OutVoid()),
              S_OK);
  }
  EXPECT_EQ(CallExportOf(copy.path(), "DllUnregisterServer"), S_OK);
  EXPECT_EQ(CallExport("DllRegisterServer"), S_OK);  // the suite's own registration again
}

// A registration that fails part way (here: a copy whose type library is
// damaged, so that its registration, the last step, fails)
// leaves no class entry behind that would name a module that cannot serve it.
TEST_F(ComTest, AFailedRegistrationTakesBackWhatItWrote) {
  ModuleCopy copy(L"C:\\kiv-damaged-typelib");
  ASSERT_TRUE(copy.ok());
  {
    HANDLE update = BeginUpdateResourceW(copy.path().c_str(), FALSE);
    ASSERT_NE(update, nullptr);
    HMODULE image = LoadLibraryExW(copy.path().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(image, nullptr);
    std::vector<WORD> languages;
    EnumResourceLanguagesW(image, L"TYPELIB", MAKEINTRESOURCEW(1), CollectLanguage,
                           reinterpret_cast<LONG_PTR>(&languages));
    FreeLibrary(image);
    ASSERT_FALSE(languages.empty());
    for (WORD lang : languages) {
      static char junk[] = "not a type library";
      ASSERT_TRUE(
          UpdateResourceW(update, L"TYPELIB", MAKEINTRESOURCEW(1), lang, junk, sizeof junk));
    }
    ASSERT_TRUE(EndUpdateResourceW(update, FALSE));
  }
  EXPECT_EQ(CallExport("DllUnregisterServer"), S_OK);
  EXPECT_TRUE(FAILED(CallExportOf(copy.path(), "DllRegisterServer")));
  EXPECT_EQ(ClassesRootDefault(ClsidKey(CLSID_ChannelList) + L"\\InprocServer32"), L"<none>");
  EXPECT_EQ(ClassesRootDefault(ClsidKey(CLSID_BulletinBoard)), L"<none>");
  EXPECT_EQ(ClassesRootDefault(L"KivChannelListGet.ChannelList"), L"<none>");
  EXPECT_EQ(CallExport("DllRegisterServer"), S_OK);
}

}  // namespace
