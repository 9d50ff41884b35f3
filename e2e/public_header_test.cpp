// The public host header is a copy of the component's binary contract in a
// namespace of its own: its types must lay out as the platform's, and its
// identifiers, DISPIDs and flags must be the component's.
#include <gtest/gtest.h>

#include <cstddef>

#include "component/ids.h"
#include "component/interfaces.h"
#include "include/kivchannellist/channel_list_host.h"
#include "platform/com.h"

namespace {

// These checks run at compile time, so a layout that drifts apart stops the build before a test
// can run.
static_assert(sizeof(kiv::GUID) == sizeof(GUID));
static_assert(sizeof(kiv::VARIANT) == sizeof(VARIANT));
static_assert(offsetof(kiv::VARIANT, lVal) == offsetof(VARIANT, lVal));
static_assert(offsetof(kiv::VARIANT, dblVal) == offsetof(VARIANT, dblVal));
// The string member is named pszVal in the public header and pcVal in the platform's; only its
// offset has to agree.
static_assert(offsetof(kiv::VARIANT, pszVal) == offsetof(VARIANT, pcVal));
static_assert(sizeof(kiv::DISPPARAMS) == sizeof(DISPPARAMS));
static_assert(offsetof(kiv::DISPPARAMS, cArgs) == offsetof(DISPPARAMS, cArgs));
static_assert(offsetof(kiv::DISPPARAMS, cNamedArgs) == offsetof(DISPPARAMS, cNamedArgs));
// Passing both sides through an int parameter lets constants declared with different types in the
// two headers be compared as plain numbers.
constexpr int I(int v) { return v; }
static_assert(I(kiv::VT_LPSTR) == I(VT_LPSTR) && I(kiv::VT_I4) == I(VT_I4) &&
              I(kiv::VT_R8) == I(VT_R8));
static_assert(I(kiv::DISPID_OnGet) == I(DISPID_OnGet) &&
              I(kiv::DISPID_OnFail) == I(DISPID_OnFail) &&
              I(kiv::DISPID_OnDnMessage) == I(DISPID_OnDnMessage) &&
              I(kiv::DISPID_OnProgress) == I(DISPID_OnProgress) &&
              I(kiv::DISPID_OnStart) == I(DISPID_OnStart));
static_assert(kiv::E_NOTIMPL == E_NOTIMPL && kiv::E_FAIL == E_FAIL);

// The two GUID types are unrelated, so they are compared byte by byte. The length comes from b;
// the size assertion above guarantees that a is just as long.
bool Same(const kiv::GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof b) == 0; }

// Identifier values are compared at run time because memcmp cannot be used in a static_assert.
TEST(PublicHeader, IdentifiersAreTheComponentsAndThePlatforms) {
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

}  // namespace
