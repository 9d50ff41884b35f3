// The interfaces the host calls, in vtable order.
#pragma once

#include "platform/com.h"

// The methods fill vtable slots 3 to 8, after IUnknown's three, so reordering or inserting one
// breaks hosts already built.
class IChannelList : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE IsChange(BOOL* bChange) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetChannelListInfo(BSTR* bstrXml) = 0;
  virtual HRESULT STDMETHODCALLTYPE Start(BOOL bP2P) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE Fresh(ULONG freshFlag, LONG* retFreshFlag) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCurLabel(BOOL bCurLabel) = 0;
};

// Adds no slots to IUnknown's three, so callers tell it apart by IID alone.
class IBulletinBoard : public IUnknown {};
