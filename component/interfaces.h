// The interfaces the host calls, in vtable order.
#pragma once

#include "platform/com.h"

class IChannelList : public IUnknown {
 public:
  virtual HRESULT IsChange(BOOL* bChange) = 0;
  virtual HRESULT GetChannelListInfo(BSTR* bstrXml) = 0;
  virtual HRESULT Start(BOOL bP2P) = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT Fresh(ULONG freshFlag, LONG* retFreshFlag) = 0;
  virtual HRESULT SetCurLabel(BOOL bCurLabel) = 0;
};

class IBulletinBoard : public IUnknown {};
