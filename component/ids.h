// Identifiers of the type library, classes, interfaces and application.
#pragma once

#include "platform/guid.h"

extern const GUID LIBID_KivChannelListGetLib;
extern const CLSID CLSID_ChannelList;
extern const CLSID CLSID_BulletinBoard;
extern const IID IID_IChannelList;
extern const IID IID_IBulletinBoard;
extern const IID DIID__IChannelListEvents;
extern const GUID APPID_KivChannelListGet;

// DISPIDs of _IChannelListEvents.
enum : int {
  DISPID_OnStart = 1,
  DISPID_OnGet = 2,
  DISPID_OnFail = 3,
  DISPID_OnDnMessage = 4,
  DISPID_OnProgress = 5,
};
