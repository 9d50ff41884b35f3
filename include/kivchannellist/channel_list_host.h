// KivChannelListGet for hosts: everything a program needs to load the channel
// list library, create its ChannelList object, receive its events and start it.
// Self-contained (the standard C++ library only); nothing here is linked: the
// library is loaded at run time and reached through its four exports.
//
//   void* lib = dlopen(kiv::kLibraryFile, RTLD_NOW);   // or the registered path
//   auto get = (kiv::DllGetClassObjectFn)dlsym(lib, "DllGetClassObject");
//   kiv::IClassFactory* f;  get(kiv::CLSID_ChannelList, kiv::IID_IClassFactory, (void**)&f);
//   kiv::IChannelList* cl;  f->CreateInstance(nullptr, kiv::IID_IChannelList, (void**)&cl);
//   ...Advise a kiv::IDispatch sink on DIID__IChannelListEvents, then
//   cl->Start(kiv::kStartFileService | kiv::kStartLive); ... cl->Stop(); cl->Release();
//
// Events are raised synchronously on the library's own threads through
// IDispatch::Invoke; the text arguments are VT_LPSTR in code page 936, valid for
// the call only. Every library instance in one process shares the prefix named
// by the environment variable KIV_PREFIX (set it before loading the library).
#pragma once

#if defined(_WIN32)
#error "On Windows, use the registered type library and the platform's own headers."
#endif

#include <cstdint>
#include <cstring>

namespace kiv {

using BOOL = int32_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using ULONG = uint32_t;
using LONG = int32_t;
using LCID = uint32_t;
using HRESULT = int32_t;
using DISPID = int32_t;
using VARTYPE = uint16_t;
using BSTR = char16_t*;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }
constexpr bool Failed(HRESULT hr) { return hr < 0; }

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The component's identifiers (fixed for good).
inline constexpr CLSID CLSID_ChannelList = {
    0x6A0E3B52, 0x8D2C, 0x4F7A, {0x9B, 0x41, 0x2E, 0x5C, 0x73, 0x18, 0xA0, 0x02}};
inline constexpr CLSID CLSID_BulletinBoard = {
    0x6A0E3B53, 0x8D2C, 0x4F7A, {0x9B, 0x41, 0x2E, 0x5C, 0x73, 0x18, 0xA0, 0x03}};
inline constexpr IID IID_IChannelList = {
    0x6A0E3B54, 0x8D2C, 0x4F7A, {0x9B, 0x41, 0x2E, 0x5C, 0x73, 0x18, 0xA0, 0x04}};
inline constexpr IID IID_IBulletinBoard = {
    0x6A0E3B55, 0x8D2C, 0x4F7A, {0x9B, 0x41, 0x2E, 0x5C, 0x73, 0x18, 0xA0, 0x05}};
inline constexpr IID DIID__IChannelListEvents = {
    0x6A0E3B56, 0x8D2C, 0x4F7A, {0x9B, 0x41, 0x2E, 0x5C, 0x73, 0x18, 0xA0, 0x06}};

// The component model's standard identifiers.
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IConnectionPointContainer = {
    0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IConnectionPoint = {
    0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// Registration (DllRegisterServer writes them under HKEY_CLASSES_ROOT).
inline constexpr char kProgId[] = "KivChannelListGet.ChannelList";
inline constexpr char kProgIdVersioned[] = "KivChannelListGet.ChannelList.1";
// The installed library's file name (a symbolic link to the versioned file).
inline constexpr char kLibraryFile[] = "libKivChannelListGet.so.1";

// DISPIDs of _IChannelListEvents.
enum : DISPID {
  DISPID_OnStart = 1,      // declared, never raised
  DISPID_OnGet = 2,        // (char* xml): the composed channel list
  DISPID_OnFail = 3,       // (): a list download is overdue
  DISPID_OnDnMessage = 4,  // (int state, char* info), rgvarg[1] and rgvarg[0]
  DISPID_OnProgress = 5,   // (double fraction 0..1)
};

// Start flags (the argument of IChannelList::Start).
enum : BOOL {
  kStartFileService = 1,     // fetch through the peer-to-peer file service
  kStartDownloadModule = 2,  // fetch through the XML download module (ignored with 1)
  kStartLive = 4,            // the live lists
  kStartOnDemand = 8,        // the on-demand lists (ignored with 4)
};

// Fresh flags: bit 0 asks for an early refresh of the frequently-varying list.
enum : ULONG { kFreshNow = 1 };

enum : VARTYPE { VT_EMPTY = 0, VT_I4 = 3, VT_R8 = 5, VT_LPSTR = 30 };

struct VARIANT {
  VARTYPE vt;
  uint16_t wReserved1, wReserved2, wReserved3;
  union {
    int32_t lVal;
    double dblVal;
    char* pszVal;  // VT_LPSTR: the caller's text, valid for the call
  };
};

struct DISPPARAMS {
  VARIANT* rgvarg;  // arguments in reverse order
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};

struct EXCEPINFO;
struct ITypeInfo;

class IUnknown {
 public:
  virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
};

class IClassFactory : public IUnknown {
 public:
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;
};

// The host's event sink implements this.
class IDispatch : public IUnknown {
 public:
  virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;
  virtual HRESULT GetIDsOfNames(REFIID riid, char16_t** names, UINT count, LCID lcid,
                                DISPID* ids) = 0;
  virtual HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, uint16_t flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* excep, UINT* argErr) = 0;
};

class IConnectionPointContainer;
class IEnumConnections;
class IEnumConnectionPoints;

class IConnectionPoint : public IUnknown {
 public:
  virtual HRESULT GetConnectionInterface(IID* iid) = 0;
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) = 0;
  virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
  virtual HRESULT Unadvise(DWORD cookie) = 0;
  virtual HRESULT EnumConnections(IEnumConnections** out) = 0;
};

class IConnectionPointContainer : public IUnknown {
 public:
  virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) = 0;
  virtual HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** out) = 0;
};

class IChannelList : public IUnknown {
 public:
  virtual HRESULT IsChange(BOOL* bChange) = 0;                     // E_NOTIMPL
  virtual HRESULT GetChannelListInfo(BSTR* bstrXml) = 0;           // E_NOTIMPL
  virtual HRESULT Start(BOOL flags) = 0;                           // kStart... bits
  virtual HRESULT Stop() = 0;                                      // S_OK
  virtual HRESULT Fresh(ULONG freshFlag, LONG* retFreshFlag) = 0;  // S_OK
  virtual HRESULT SetCurLabel(BOOL bCurLabel) = 0;                 // S_OK
};

// The library's exports.
using DllGetClassObjectFn = HRESULT (*)(REFCLSID rclsid, REFIID riid, void** ppv);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();

}  // namespace kiv
