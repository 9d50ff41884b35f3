// KivChannelListGet for hosts: everything a program needs to load the channel
// list library, create its ChannelList object, receive its events and start it,
// on Linux and on Windows (32- and 64-bit). Nothing here is linked: the library
// is loaded at run time and reached through its four exports (on Windows also
// through the system's component model once it is registered).
//
// Linux: self-contained (the standard C++ library only); the component model's
// types are declared here in namespace kiv with the platform's binary layout.
// Windows: the SDK's own types (windows.h, oaidl.h, ocidl.h) are used, and
// namespace kiv names them, so one host source builds on both platforms.
// Write the SDK's macro names (S_OK, E_NOINTERFACE, REFIID, ...) unqualified,
// with `using namespace kiv;` in the host's source: on Linux they are declared
// here, on Windows they are the SDK's macros. Declare the sink's methods with
// KIV_STDCALL (the SDK's STDMETHODCALLTYPE on Windows, nothing on Linux).
// On Windows the widl header of the IDL (KivChannelListGet_h.h) declares the
// same interfaces and identifiers in the global namespace: use one or the other.
//
//   Linux:   void* lib = dlopen(kiv::kLibraryFile, RTLD_NOW);
//            auto get = (kiv::DllGetClassObjectFn)dlsym(lib, "DllGetClassObject");
//            kiv::IClassFactory* f; get(kiv::CLSID_ChannelList, kiv::IID_IClassFactory,
//            (void**)&f); kiv::IChannelList* cl; f->CreateInstance(nullptr, kiv::IID_IChannelList,
//            (void**)&cl);
//   Windows: CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);   // after regsvr32
//            CoCreateInstance(kiv::CLSID_ChannelList, nullptr, CLSCTX_INPROC_SERVER,
//                             kiv::IID_IChannelList, (void**)&cl);
//            (or LoadLibrary + GetProcAddress "DllGetClassObject" as on Linux)
//   then:    IConnectionPointContainer -> FindConnectionPoint(kiv::DIID__IChannelListEvents)
//            -> Advise(sink); cl->Start(kiv::kStartFileService | kiv::kStartLive);
//            ... cl->Stop(); Unadvise; cl->Release();
// The example host (examples/host/host.cpp, installed with the documentation
// and shipped in the Windows SDK) is the complete program.
//
// Start flags (the argument of Start; kStart... below). One fetch path and one
// family: kStartFileService | kStartLive (the usual), kStartFileService |
// kStartOnDemand, kStartDownloadModule | kStartLive, kStartDownloadModule |
// kStartOnDemand. kStartFileService wins over kStartDownloadModule, kStartLive
// over kStartOnDemand; other bits have no effect. Without a fetch bit nothing
// is fetched and no list ever comes; without a family bit the tasks have no
// file names and no list comes either. Start returns S_OK, or E_FAIL when the
// download module was chosen and cannot be loaded (the service still runs and
// reports the overdue lists with OnFail). A Start while started is ignored
// (S_OK); Stop, then Start again, begins a new run.
//
// Events (IDispatch::Invoke on the host's sink, DISPIDs below, no named
// arguments, rgvarg in reverse order; read them with ArgText/ArgInt/ArgDouble):
//   OnGet (2)       rgvarg[0] VT_LPSTR: the composed channel list (document below)
//   OnFail (3)      no arguments: a list download is overdue (no success within
//                   40 s or more than 3 failed tries); at most once per list per run
//   OnDnMessage (4) rgvarg[1] VT_I4 state, rgvarg[0] VT_LPSTR text: a message of
//                   the file service during a download (only with kStartFileService),
//                   or the library's own kDnListNotParsed (either fetch path)
//   OnProgress (5)  rgvarg[0] VT_R8: the combined download progress, 0 to 1
//   OnStart (1)     declared, never raised
// The result of Invoke is ignored. OnDnMessage states of the file service that
// comes with the library (kDn... below; the texts are ASCII and begin with the
// list file's name): 1 "<file>: fetching <url>", 2 "<file>: <done> of <total>
// bytes" (total "?" while unknown; about every 300 ms), 3 "<file>: stored <n>
// bytes", 4 "<file>: not modified, cached copy kept", 5 "<file>: failed:
// <reason>", 6 "<file>: stopped". Another file service may send other states:
// show the text as it comes. The library itself sends kDnListNotParsed (9001)
// "<file>: <parser message>" (text in the list's code page) when a fetched
// list does not parse; it then goes on with the last copy that parsed. This
// one comes with either fetch path, on a task-queue thread.
//
// The OnGet document: text in the process's ANSI code page (code page 936,
// GBK, on a Chinese system; GB18030 is declared and GBK is a subset of it),
// lines ending in CR LF, not indented. It begins
//   <?xml version="1.0" encoding="GB18030" ?><Channels>
// where the root is "Channels" under code page 936 and "Channels<cp>" under
// any other (Channels950, Channels1252). Inside: one <Channel> per channel this
// viewer may see, in ascending ID order, then <BaseInfo> with <OnlineNumber>
// and <ChannelNumber>. A Channel holds, in this order: ID, DBID, Name, AdTag
// (always empty), AutoFavor, Genera, GeneraID, GeneraID2/3/4 and GeneraIDS
// (only when set), SubGenera, SubGeneraID, Sort, Bitrate, ContentTime, URL,
// Publisher, Homepage, MediaType, PlayerType, Comment, Index, Chat, Ico,
// DisLang, SourceQuality, NetQuality, OnlineNumber ("0.500000" below 1, whole
// numbers above), and one <pro duration="" time="" name=""/> per programme.
// Numbers are signed 32-bit decimals; an empty value is an empty element
// (<Comment/>). To show the text, convert it from code page 936: on Linux with
// iconv ("GB18030" to the locale's charset), on Windows with
// MultiByteToWideChar(936, ...) (the example host does both).
//
// Threads. Every IChannelList call belongs on the host's thread (the thread
// that created the object; the class is registered "Apartment"). Events never
// arrive on that thread: OnGet on one of the library's three task-queue
// threads, OnFail on a task-queue thread or the download monitor's thread,
// OnDnMessage and OnProgress on the thread on which the file service reports
// (kDnListNotParsed on a task-queue thread). Reading a long list and
// composing also run on a few short-lived threads of the library's own (up to
// about eight per list on a machine with that many processors); they raise no
// event and end before the task-queue thread goes on.
// Two events may arrive at the same time on different threads; there is no
// marshalling. The OnGet text (and the OnDnMessage text) lives for the call
// only: copy what you keep. OnGet is raised while the library holds its channel
// lock, so return quickly: copy, hand the copy to your own thread, return.
// From inside an event a sink may AddRef/Release the object (the last Release
// on an event thread ends the object after the event has returned); Stop there
// returns RPC_E_WRONG_THREAD and does nothing: post a message to the host's
// thread and call Stop there. Start there returns S_OK when the object is
// started already, and RPC_E_WRONG_THREAD while the host's thread is inside
// Start or Stop. Stop waits for the library's threads (on
// Windows while dispatching the host thread's window messages): a sink that
// blocks until the host's thread answers can hold Stop up; post, don't wait.
//
// Linux only: every library instance in one process shares the prefix named by
// the environment variable KIV_PREFIX (set it before loading the library).
#pragma once

#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#include <ocidl.h>
#include <windows.h>
#define KIV_STDCALL STDMETHODCALLTYPE
#else
#define KIV_STDCALL
#endif

namespace kiv {

#if defined(_WIN32)

using ::BOOL;
using ::BSTR;
using ::DISPID;
using ::DWORD;
using ::HRESULT;
using ::LCID;
using ::LONG;
using ::OLECHAR;
using ::UINT;
using ::ULONG;
using ::VARTYPE;
using ::WORD;

using ::CLSID;
using ::GUID;
using ::IID;

using ::DISPPARAMS;
using ::EXCEPINFO;
using ::ITypeInfo;
using ::VARIANT;

using ::IClassFactory;
using ::IConnectionPoint;
using ::IConnectionPointContainer;
using ::IDispatch;
using ::IUnknown;

// The standard identifiers are the SDK's (the uuid library); IID_NULL is its
// macro for GUID_NULL.
using ::GUID_NULL;
using ::IID_IClassFactory;
using ::IID_IConnectionPoint;
using ::IID_IConnectionPointContainer;
using ::IID_IDispatch;
using ::IID_IUnknown;

using ::VT_EMPTY;
using ::VT_I4;
using ::VT_LPSTR;
using ::VT_R8;

inline const char* TextOf(const VARIANT& v) { return v.vt == VT_LPSTR ? v.pcVal : nullptr; }

// The installed library's file name.
inline constexpr char kLibraryFile[] = "KivChannelListGet.dll";

#else  // Linux

using BOOL = int32_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using ULONG = uint32_t;
using LONG = int32_t;
using LCID = uint32_t;
using HRESULT = int32_t;
using DISPID = int32_t;
using VARTYPE = uint16_t;
using WORD = uint16_t;
using OLECHAR = char16_t;
using BSTR = OLECHAR*;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT RPC_E_WRONG_THREAD = static_cast<HRESULT>(0x8001010Eu);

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

inline const char* TextOf(const VARIANT& v) { return v.vt == VT_LPSTR ? v.pszVal : nullptr; }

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
  virtual HRESULT GetIDsOfNames(REFIID riid, OLECHAR** names, UINT count, LCID lcid,
                                DISPID* ids) = 0;
  virtual HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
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

// The installed library's file name (a symbolic link to the versioned file).
inline constexpr char kLibraryFile[] = "libKivChannelListGet.so.1";

#endif

constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }
constexpr bool Failed(HRESULT hr) { return hr < 0; }

// The component's identifiers (fixed for good; the IDL's and the type library's).
inline constexpr GUID LIBID_KivChannelListGetLib = {
    0x6A0E3B51, 0x8D2C, 0x4F7A, {0x9B, 0x41, 0x2E, 0x5C, 0x73, 0x18, 0xA0, 0x01}};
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

// Registration (DllRegisterServer writes them under HKEY_CLASSES_ROOT).
inline constexpr char kProgId[] = "KivChannelListGet.ChannelList";
inline constexpr char kProgIdVersioned[] = "KivChannelListGet.ChannelList.1";

// DISPIDs of _IChannelListEvents.
enum : DISPID {
  DISPID_OnStart = 1,      // declared, never raised
  DISPID_OnGet = 2,        // (char* xml): the composed channel list
  DISPID_OnFail = 3,       // (): a list download is overdue
  DISPID_OnDnMessage = 4,  // (int state, char* info), rgvarg[1] and rgvarg[0]
  DISPID_OnProgress = 5,   // (double fraction 0..1)
};

// Start flags (the argument of IChannelList::Start; combinations above).
enum : BOOL {
  kStartFileService = 1,     // fetch through the peer-to-peer file service
  kStartDownloadModule = 2,  // fetch through the XML download module (ignored with 1)
  kStartLive = 4,            // the live lists
  kStartOnDemand = 8,        // the on-demand lists (ignored with 4)
};

// Fresh flags: bit 0 asks for an early refresh of the frequently-varying list.
enum : ULONG { kFreshNow = 1 };

// OnDnMessage states of the file service that comes with the library.
enum : int32_t {
  kDnFetching = 1,   // "<file>: fetching <url>"
  kDnReceiving = 2,  // "<file>: <done> of <total> bytes"
  kDnStored = 3,     // "<file>: stored <n> bytes"
  kDnUnchanged = 4,  // "<file>: not modified, cached copy kept"
  kDnFailed = 5,     // "<file>: failed: <reason>"
  kDnStopped = 6,    // "<file>: stopped"
  // Raised by the library itself: "<file>: <parser message>".
  kDnListNotParsed = 9001,
};

// The event arguments, checked: rgvarg[i] of the right type, else null / false.
inline const char* ArgText(const DISPPARAMS* p, UINT i) {
  return p != nullptr && i < p->cArgs ? TextOf(p->rgvarg[i]) : nullptr;
}
inline bool ArgInt(const DISPPARAMS* p, UINT i, int32_t* out) {
  if (p == nullptr || i >= p->cArgs || p->rgvarg[i].vt != VT_I4) return false;
  *out = static_cast<int32_t>(p->rgvarg[i].lVal);
  return true;
}
inline bool ArgDouble(const DISPPARAMS* p, UINT i, double* out) {
  if (p == nullptr || i >= p->cArgs || p->rgvarg[i].vt != VT_R8) return false;
  *out = p->rgvarg[i].dblVal;
  return true;
}

struct IChannelList : public IUnknown {
  virtual HRESULT KIV_STDCALL IsChange(BOOL* bChange) = 0;            // E_NOTIMPL
  virtual HRESULT KIV_STDCALL GetChannelListInfo(BSTR* bstrXml) = 0;  // E_NOTIMPL
  virtual HRESULT KIV_STDCALL Start(BOOL flags) = 0;                  // kStart... bits
  virtual HRESULT KIV_STDCALL Stop() = 0;                             // S_OK
  virtual HRESULT KIV_STDCALL Fresh(ULONG freshFlag, LONG* ret) = 0;  // S_OK
  virtual HRESULT KIV_STDCALL SetCurLabel(BOOL bCurLabel) = 0;        // S_OK
};

// Creatable, no methods; an object only keeps the library loaded while it lives.
struct IBulletinBoard : public IUnknown {};

// The library's exports.
using DllGetClassObjectFn = HRESULT(KIV_STDCALL*)(REFCLSID rclsid, REFIID riid, void** ppv);
using DllCanUnloadNowFn = HRESULT(KIV_STDCALL*)();
using DllRegisterServerFn = HRESULT(KIV_STDCALL*)();
using DllUnregisterServerFn = HRESULT(KIV_STDCALL*)();

}  // namespace kiv
