#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "component/channel_list_object.h"
#include "component/exports.h"
#include "component/ids.h"
#include "component/interfaces.h"
#include "platform/registry.h"
#include "platform/testing/temp_prefix.h"

namespace {

// A host-side event sink that records what it receives.
class RecordingSink : public IDispatch {
 public:
  explicit RecordingSink(HRESULT result = S_OK) : result_(result) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == DIID__IChannelListEvents) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, char16_t**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID lcid, uint16_t flags, DISPPARAMS* p, VARIANT* result,
                 EXCEPINFO*, UINT*) override {
    std::string e = std::to_string(id) + ":";
    EXPECT_EQ(lcid, 0x400u);
    EXPECT_EQ(flags, DISPATCH_METHOD);
    for (UINT i = 0; i < p->cArgs; ++i) {
      const VARIANT& v = p->rgvarg[i];
      if (v.vt == VT_LPSTR) e += std::string("s=") + (v.pszVal ? v.pszVal : "(null)") + ";";
      if (v.vt == VT_I4) e += "i=" + std::to_string(v.lVal) + ";";
      if (v.vt == VT_R8) e += "d=" + std::to_string(v.dblVal) + ";";
    }
    e += result ? "R" : "-";
    events.push_back(e);
    return result_;
  }
  std::atomic<ULONG> refs{1};
  std::vector<std::string> events;

 private:
  HRESULT result_;
};

class NotASink : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
};

IClassFactory* Factory(REFCLSID clsid) {
  IClassFactory* f = nullptr;
  EXPECT_EQ(DllGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&f)), S_OK);
  return f;
}

class ComponentTest : public ::testing::Test {
 protected:
  kivtest::TempPrefix prefix_;
};

TEST_F(ComponentTest, UnknownClassIsNotAvailable) {
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(DllGetClassObject(IID_IChannelList, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(p, nullptr);
}

TEST_F(ComponentTest, UnimplementedMethodsLeaveOutParametersAlone) {
  IClassFactory* f = Factory(CLSID_ChannelList);
  IChannelList* cl = nullptr;
  ASSERT_EQ(f->CreateInstance(nullptr, IID_IChannelList, reinterpret_cast<void**>(&cl)), S_OK);
  f->Release();
  BOOL changed = 77;
  EXPECT_EQ(cl->IsChange(&changed), E_NOTIMPL);
  EXPECT_EQ(changed, 77);
  BSTR s = reinterpret_cast<BSTR>(0x1234);
  EXPECT_EQ(cl->GetChannelListInfo(&s), E_NOTIMPL);
  EXPECT_EQ(s, reinterpret_cast<BSTR>(0x1234));
  LONG ret = 0;
  EXPECT_EQ(cl->Fresh(1, &ret), S_OK);
  EXPECT_EQ(ret, 1);
  EXPECT_EQ(cl->Stop(), S_OK);  // not started: nothing happens
  IDispatch* d = nullptr;
  EXPECT_EQ(cl->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d)), E_NOINTERFACE);
  EXPECT_EQ(cl->Release(), 0u);
}

TEST_F(ComponentTest, AggregationRules) {
  IClassFactory* f = Factory(CLSID_ChannelList);
  NotASink outer;
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(f->CreateInstance(&outer, IID_IChannelList, &p), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(f->CreateInstance(nullptr, IID_IChannelList, nullptr), E_POINTER);
  IUnknown* inner = nullptr;
  ASSERT_EQ(f->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
  IChannelList* cl = nullptr;
  ASSERT_EQ(inner->QueryInterface(IID_IChannelList, reinterpret_cast<void**>(&cl)), S_OK);
  // The inner interface delegates to the outer object, which knows no such interface.
  void* q = nullptr;
  EXPECT_EQ(cl->QueryInterface(IID_IChannelList, &q), E_NOINTERFACE);
  cl->Release();  // counted on the outer object, as every inner interface is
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
  EXPECT_EQ(cpc->FindConnectionPoint(IID_IDispatch, &cp), CONNECT_E_NOCONNECTION);
  ASSERT_EQ(cpc->FindConnectionPoint(DIID__IChannelListEvents, &cp), S_OK);
  IID iid;
  EXPECT_EQ(cp->GetConnectionInterface(&iid), S_OK);
  EXPECT_TRUE(iid == DIID__IChannelListEvents);
  NotASink bad;
  DWORD cookie = 0;
  EXPECT_EQ(cp->Advise(&bad, &cookie), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(cp->Advise(nullptr, &cookie), E_POINTER);
  RecordingSink failing(E_FAIL), ok(S_OK), third;
  DWORD c1 = 0, c2 = 0, c3 = 0;
  ASSERT_EQ(cp->Advise(&failing, &c1), S_OK);
  ASSERT_EQ(cp->Advise(&ok, &c2), S_OK);
  EXPECT_EQ(c1, 1u);
  EXPECT_EQ(c2, 2u);
  EXPECT_EQ(cp->Unadvise(1), S_OK);
  EXPECT_EQ(cp->Unadvise(1), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(cp->Unadvise(99), CONNECT_E_NOCONNECTION);
  ASSERT_EQ(cp->Advise(&failing, &c3), S_OK);
  EXPECT_EQ(c3, 1u);  // the freed cookie comes back

  IEnumConnections* en = nullptr;
  ASSERT_EQ(cp->EnumConnections(&en), S_OK);
  CONNECTDATA cd[4];
  ULONG got = 0;
  EXPECT_EQ(en->Next(4, cd, &got), S_FALSE);
  ASSERT_EQ(got, 2u);
  EXPECT_EQ(cd[0].dwCookie, 1u);
  EXPECT_EQ(cd[1].dwCookie, 2u);
  for (ULONG i = 0; i < got; ++i) cd[i].pUnk->Release();
  en->Release();

  IEnumConnectionPoints* ep = nullptr;
  ASSERT_EQ(cpc->EnumConnectionPoints(&ep), S_OK);
  IConnectionPoint* one = nullptr;
  ULONG n = 0;
  EXPECT_EQ(ep->Next(1, &one, &n), S_OK);
  EXPECT_EQ(one, cp);
  one->Release();
  EXPECT_EQ(ep->Next(1, &one, &n), S_FALSE);
  ep->Release();
  cp->Release();
  EXPECT_EQ(cpc->Release(), 0u);
  // Destroying the object released both sinks.
  EXPECT_EQ(failing.refs.load(), 1u);
  EXPECT_EQ(ok.refs.load(), 1u);
  (void)third;
}

TEST_F(ComponentTest, CanUnloadFollowsLiveObjectsAndServerLocks) {
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
  IClassFactory* f = Factory(CLSID_BulletinBoard);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // a caller holds the factory
  IBulletinBoard* bb = nullptr;
  ASSERT_EQ(f->CreateInstance(nullptr, IID_IBulletinBoard, reinterpret_cast<void**>(&bb)), S_OK);
  f->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  void* other = nullptr;
  EXPECT_EQ(bb->QueryInterface(IID_IChannelList, &other), E_NOINTERFACE);
  EXPECT_EQ(bb->Release(), 0u);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
  f = Factory(CLSID_BulletinBoard);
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
  std::vector<std::string> expected = {"4:s=msg;i=7;R", "2:s=<Channels/>;-", "3:-",
                                       "5:d=0.500000;-"};
  EXPECT_EQ(failing.events, expected);
  EXPECT_EQ(ok.events, expected);
  cp->Unadvise(c2);
  EXPECT_EQ(obj->Events().Fire_OnFail(), E_FAIL);
  cp->Release();
  cpc->Release();
  EXPECT_EQ(cl->Release(), 0u);
}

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
  EXPECT_EQ(Default("AppID\\" + appid), "KivChannelListGet");
  EXPECT_EQ(Default("AppID\\KivChannelListGet.DLL", "AppID"), appid);
  EXPECT_EQ(Default("KivChannelListGet.ChannelList.1"), "ChannelList Class");
  EXPECT_EQ(Default("KivChannelListGet.ChannelList.1\\CLSID"), clsid);
  EXPECT_EQ(Default("KivChannelListGet.ChannelList\\CurVer"), "KivChannelListGet.ChannelList.1");
  EXPECT_EQ(Default("CLSID\\" + clsid), "ChannelList Class");
  EXPECT_EQ(Default("CLSID\\" + clsid + "\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_EQ(Default("CLSID\\" + bb + "\\InprocServer32", "ThreadingModel"), "Free");
  EXPECT_EQ(Default("CLSID\\" + clsid + "\\VersionIndependentProgID"),
            "KivChannelListGet.ChannelList");
  EXPECT_EQ(Default("CLSID\\" + clsid + "\\TypeLib"),
            plat::GuidToString(LIBID_KivChannelListGetLib));
  EXPECT_NE(Default("CLSID\\" + clsid + "\\InprocServer32"), "<no value>");
  ASSERT_EQ(DllUnregisterServer(), S_OK);
  EXPECT_FALSE(plat::RegKeyExists(("CLSID\\" + clsid).c_str()));
  EXPECT_FALSE(plat::RegKeyExists("KivChannelListGet.ChannelList"));
  EXPECT_TRUE(plat::RegKeyExists("CLSID"));  // never removed
}

}  // namespace
