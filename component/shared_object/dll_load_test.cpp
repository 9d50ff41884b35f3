// The built DLL as a host sees it through the system's loader: the entry
// points by name, a class factory and objects whose vtables use the system's
// calling convention, and the module lock count back to zero at the end.
#include <gtest/gtest.h>

#include "component/ids.h"
#include "component/interfaces.h"
#include "platform/library.h"

#ifndef KIV_TEST_DLL
#error "KIV_TEST_DLL names the DLL under test"
#endif

namespace {

using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using CanUnloadFn = HRESULT(STDAPICALLTYPE*)();

TEST(DllLoad, CreatesChannelListThroughTheExportsAndUnloadsClean) {
  plat::HMODULE dll = plat::LoadLibrary(KIV_TEST_DLL);
  ASSERT_NE(dll, nullptr) << KIV_TEST_DLL;
  auto getClass =
      reinterpret_cast<GetClassObjectFn>(plat::GetProcAddress(dll, "DllGetClassObject"));
  auto canUnload = reinterpret_cast<CanUnloadFn>(plat::GetProcAddress(dll, "DllCanUnloadNow"));
  ASSERT_NE(getClass, nullptr);
  ASSERT_NE(canUnload, nullptr);
  EXPECT_NE(plat::GetProcAddress(dll, "DllRegisterServer"), nullptr);
  EXPECT_NE(plat::GetProcAddress(dll, "DllUnregisterServer"), nullptr);
  EXPECT_EQ(plat::GetProcAddress(dll, "DllGetClassObject@12"), nullptr);  // undecorated only

  IClassFactory* factory = nullptr;
  ASSERT_EQ(getClass(CLSID_ChannelList, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            S_OK);
  IUnknown* none = nullptr;
  EXPECT_EQ(getClass(IID_IUnknown, IID_IClassFactory, reinterpret_cast<void**>(&none)),
            CLASS_E_CLASSNOTAVAILABLE);
  IChannelList* list = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IChannelList, reinterpret_cast<void**>(&list)),
            S_OK);
  EXPECT_EQ(canUnload(), S_FALSE);
  IConnectionPointContainer* cpc = nullptr;
  ASSERT_EQ(list->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc)),
            S_OK);
  IConnectionPoint* cp = nullptr;
  EXPECT_EQ(cpc->FindConnectionPoint(DIID__IChannelListEvents, &cp), S_OK);
  IID iid{};
  if (cp != nullptr) {
    EXPECT_EQ(cp->GetConnectionInterface(&iid), S_OK);
    EXPECT_TRUE(IsEqualGUID(iid, DIID__IChannelListEvents));
    cp->Release();
  }
  BOOL changed = 7;
  EXPECT_EQ(list->IsChange(&changed), E_NOTIMPL);
  EXPECT_EQ(changed, 7);
  cpc->Release();
  EXPECT_EQ(list->Release(), 0u);
  factory->Release();
  EXPECT_EQ(canUnload(), S_OK);
  EXPECT_TRUE(plat::FreeLibrary(dll));
}

}  // namespace
