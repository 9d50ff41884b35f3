// A complete host of the channel list library, one source for Linux and
// Windows, built only against the public header <kivchannellist/channel_list_host.h>.
// It loads the library (Linux: dlopen; Windows: the registered class through
// CoCreateInstance, or LoadLibrary of a given DLL), creates ChannelList,
// advises a sink for all five events, starts the lists and waits for the first
// composed list. The sink only copies each event and hands it to the host's
// thread, which prints it (texts converted from the list's code page to the
// terminal's: iconv on Linux, MultiByteToWideChar on Windows) and calls Stop.
//
//   host [--vod] [--module] [--seconds N] [LIBRARY]
//     --vod        the on-demand lists (default: live)
//     --module     fetch through the download module (default: the file service)
//     --seconds N  wait at most N seconds for the first list (default 60)
//     LIBRARY      Linux: the library to load (default: the installed one);
//                  Windows: a DLL to load directly instead of the registered class
// Exit status 0 when a list arrived, 1 when none did, 2 for a usage error.
#include <kivchannellist/channel_list_host.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <iconv.h>
#include <langinfo.h>

#include <clocale>
#endif

#ifndef KIV_CHANNEL_LIST_LIBRARY
#define KIV_CHANNEL_LIST_LIBRARY kiv::kLibraryFile  // found by the loader's search
#endif

using namespace kiv;  // the SDK's macro names (S_OK, REFIID) work unqualified on both

namespace {

// ---- Showing code-page text ------------------------------------------------

// The list's code page from its root element: "Channels" under 936,
// "Channels<cp>" under any other.
unsigned CodePageOfList(const std::string& xml) {
  size_t at = xml.find("<Channels");
  if (at == std::string::npos) return 936;
  unsigned cp = 0;
  bool digits = false;
  for (size_t i = at + 9; i < xml.size() && xml[i] >= '0' && xml[i] <= '9' && cp < 100000; ++i) {
    cp = cp * 10 + static_cast<unsigned>(xml[i] - '0');
    digits = true;
  }
  return digits ? cp : 936;
}

#if defined(_WIN32)

std::wstring ToWide(const std::string& text, unsigned cp) {
  const int len = static_cast<int>(text.size() < 0x7fffffff ? text.size() : 0x7fffffff);
  int n = MultiByteToWideChar(cp, 0, text.data(), len, nullptr, 0);
  if (n <= 0) n = MultiByteToWideChar(CP_ACP, 0, text.data(), len, nullptr, 0), cp = CP_ACP;
  std::wstring wide(n > 0 ? static_cast<size_t>(n) : 0, L'\0');
  if (n > 0) MultiByteToWideChar(cp, 0, text.data(), len, wide.data(), n);
  return wide;
}

// A console gets the wide text itself; a pipe or a file gets UTF-8.
void Show(const char* prefix, const std::string& text, unsigned cp) {
  std::wstring wide = ToWide(prefix, CP_ACP) + ToWide(text, cp) + L"\n";
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0, written = 0;
  std::fflush(stdout);
  if (GetConsoleMode(out, &mode)) {
    WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string utf8(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) {
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n,
                        nullptr, nullptr);
  }
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  std::fflush(stdout);
}

#else

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Bytes it cannot convert become '?'.
  std::string Convert(const std::string& in) {
    std::string out;
    char buf[4096];
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    while (left > 0) {
      char* dst = buf;
      size_t room = sizeof buf;
      size_t rc = iconv(cd_, &src, &left, &dst, &room);
      out.append(buf, static_cast<size_t>(dst - buf));
      if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
        out += '?';
        ++src;
        --left;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
      }
    }
    return out;
  }

 private:
  iconv_t cd_;
};

// Code page 936 is read as GB18030 (its superset), 950 as BIG5, others as CPn.
std::string IconvName(unsigned cp) {
  if (cp == 936) return "GB18030";
  if (cp == 950) return "BIG5";
  return "CP" + std::to_string(cp);
}

void Show(const char* prefix, const std::string& text, unsigned cp) {
  std::string to = std::string(nl_langinfo(CODESET)) + "//TRANSLIT";
  Converter conv(to.c_str(), IconvName(cp).c_str());
  std::printf("%s%s\n", prefix, conv.ok() ? conv.Convert(text).c_str() : text.c_str());
  std::fflush(stdout);
}

#endif

// ---- The sink: copies each event and posts it to the host's thread ----------

struct Event {
  DISPID id = 0;
  int32_t state = 0;
  double fraction = 0;
  std::string text;
};

class Sink : public IDispatch {
 public:
  HRESULT KIV_STDCALL QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == DIID__IChannelListEvents) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The sink lives on main's stack, declared before the object, so it outlives
  // every reference the object holds: counted, never freed.
  ULONG KIV_STDCALL AddRef() override { return ++refs_; }
  ULONG KIV_STDCALL Release() override { return --refs_; }
  HRESULT KIV_STDCALL GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT KIV_STDCALL GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT KIV_STDCALL GetIDsOfNames(REFIID, OLECHAR**, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }

  // On a library thread: copy (the texts live for the call only), post, return.
  HRESULT KIV_STDCALL Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*,
                             UINT*) override {
    Event e;
    e.id = id;
    switch (id) {
      case DISPID_OnGet:
      case DISPID_OnDnMessage: {
        const char* text = ArgText(p, 0);  // OnDnMessage: rgvarg[0] text, rgvarg[1] state
        if (text == nullptr) return S_OK;
        e.text = text;
        if (id == DISPID_OnDnMessage && !ArgInt(p, 1, &e.state)) return S_OK;
        break;
      }
      case DISPID_OnProgress:
        if (!ArgDouble(p, 0, &e.fraction)) return S_OK;
        break;
      case DISPID_OnFail:
      case DISPID_OnStart:
        break;
      default:
        return S_OK;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(std::move(e));
    }
    ready_.notify_one();
    return S_OK;
  }

  // On the host's thread: the next event, or false at the deadline.
  bool Next(Event* e, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!ready_.wait_until(lock, deadline, [this] { return !events_.empty(); })) return false;
    *e = std::move(events_.front());
    events_.pop_front();
    return true;
  }

 private:
  std::atomic<ULONG> refs_{0};
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Event> events_;
};

// ---- Loading the library and creating ChannelList ---------------------------

class Library {
 public:
  Library() = default;
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  ~Library() {
    if (handle_ == nullptr) return;
    // Unloaded only when the library says nothing of it is still in use.
    auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(Symbol("DllCanUnloadNow"));
    if (canUnload != nullptr && canUnload() == S_OK) {
#if defined(_WIN32)
      FreeLibrary(handle_);
#else
      dlclose(handle_);
#endif
    }
  }

  bool Load(const char* path) {
#if defined(_WIN32)
    handle_ = LoadLibraryA(path);
    if (handle_ == nullptr)
      std::fprintf(stderr, "host: cannot load %s (%lu)\n", path, GetLastError());
#else
    handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) std::fprintf(stderr, "host: %s\n", dlerror());
#endif
    return handle_ != nullptr;
  }

  // DllGetClassObject -> IClassFactory -> CreateInstance.
  IChannelList* Create() {
    auto get = reinterpret_cast<DllGetClassObjectFn>(Symbol("DllGetClassObject"));
    IClassFactory* factory = nullptr;
    IChannelList* cl = nullptr;
    if (get == nullptr ||
        Failed(get(CLSID_ChannelList, IID_IClassFactory, reinterpret_cast<void**>(&factory)))) {
      return nullptr;
    }
    HRESULT hr = factory->CreateInstance(nullptr, IID_IChannelList, reinterpret_cast<void**>(&cl));
    factory->Release();
    return Succeeded(hr) ? cl : nullptr;
  }

 private:
  void* Symbol(const char* name) {
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(handle_, name));
#else
    return dlsym(handle_, name);
#endif
  }

#if defined(_WIN32)
  HMODULE handle_ = nullptr;
#else
  void* handle_ = nullptr;
#endif
};

// Releases an interface pointer when it goes.
template <class T>
struct Ref {
  T* p = nullptr;
  Ref() = default;
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() {
    if (p) p->Release();
  }
  void** Out() { return reinterpret_cast<void**>(&p); }
};

struct Options {
  BOOL flags = kStartFileService | kStartLive;
  int seconds = 60;
  const char* library = nullptr;
};

bool ParseOptions(int argc, char** argv, Options* o) {
  bool vod = false, module = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--vod") == 0) {
      vod = true;
    } else if (std::strcmp(argv[i], "--module") == 0) {
      module = true;
    } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      o->seconds = std::atoi(argv[++i]);
      if (o->seconds <= 0) return false;
    } else if (argv[i][0] != '-' && o->library == nullptr) {
      o->library = argv[i];
    } else {
      return false;
    }
  }
  o->flags =
      (module ? kStartDownloadModule : kStartFileService) | (vod ? kStartOnDemand : kStartLive);
  return true;
}

// Shows one event; true for OnGet.
bool ShowEvent(const Event& e, unsigned* cp) {
  switch (e.id) {
    case DISPID_OnGet: {
      *cp = CodePageOfList(e.text);
      size_t channels = 0;
      for (size_t at = e.text.find("<Channel>"); at != std::string::npos;
           at = e.text.find("<Channel>", at + 1)) {
        ++channels;
      }
      std::printf("host: OnGet with %zu bytes, %zu channels, code page %u\n", e.text.size(),
                  channels, *cp);
      size_t name = e.text.find("<Name>");
      size_t end = name == std::string::npos ? name : e.text.find("</Name>", name);
      if (end != std::string::npos)
        Show("host: first channel: ", e.text.substr(name + 6, end - name - 6), *cp);
      return true;
    }
    case DISPID_OnDnMessage: {
      char prefix[32];
      std::snprintf(prefix, sizeof prefix, "host: OnDnMessage %d ", static_cast<int>(e.state));
      Show(prefix, e.text, *cp);
      return false;
    }
    case DISPID_OnProgress:
      std::printf("host: OnProgress %.0f%%\n", e.fraction * 100);
      return false;
    case DISPID_OnFail:
      std::printf("host: OnFail (a list download is overdue)\n");
      return false;
    default:
      std::printf("host: OnStart\n");
      return false;
  }
}

// Advise, Start, wait for the first list, Stop, Unadvise.
int Run(IChannelList* cl, Sink& sink, const Options& o) {
  Ref<IConnectionPointContainer> cpc;
  Ref<IConnectionPoint> cp;
  DWORD cookie = 0;
  if (Failed(cl->QueryInterface(IID_IConnectionPointContainer, cpc.Out())) ||
      Failed(cpc.p->FindConnectionPoint(DIID__IChannelListEvents, &cp.p)) ||
      Failed(cp.p->Advise(&sink, &cookie))) {
    std::fprintf(stderr, "host: cannot advise the sink\n");
    return 1;
  }
  HRESULT hr = cl->Start(o.flags);
  std::printf("host: Start(%d) = 0x%08x\n", static_cast<int>(o.flags), static_cast<unsigned>(hr));
  std::fflush(stdout);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(o.seconds);
  bool got = false;
  unsigned codePage = 936;
  Event e;
  while (!got && sink.Next(&e, deadline)) {
    got = ShowEvent(e, &codePage);
    std::fflush(stdout);
  }
  cl->Stop();  // on the host's thread; the library's threads are gone after it
  cp.p->Unadvise(cookie);
  if (!got) std::fprintf(stderr, "host: no channel list within %d s\n", o.seconds);
  return got ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, &o)) {
    std::fprintf(stderr, "usage: host [--vod] [--module] [--seconds N] [LIBRARY]\n");
    return 2;
  }
#if defined(_WIN32)
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
  int rc = 1;
  {
    Sink sink;
    Library lib;
    Ref<IChannelList> cl;
    if (o.library != nullptr) {
      if (lib.Load(o.library)) cl.p = lib.Create();
    } else {
      HRESULT hr = CoCreateInstance(CLSID_ChannelList, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IChannelList, cl.Out());
      if (FAILED(hr)) {
        std::fprintf(stderr, "host: CoCreateInstance: 0x%08lx (is the DLL registered?)\n",
                     static_cast<unsigned long>(hr));
      }
    }
    if (cl.p != nullptr) {
      rc = Run(cl.p, sink, o);
    } else {
      std::fprintf(stderr, "host: cannot create ChannelList\n");
    }
  }
  CoUninitialize();
  return rc;
#else
  std::setlocale(LC_ALL, "");  // the terminal's character set for the texts
  Sink sink;
  Library lib;
  Ref<IChannelList> cl;
  if (!lib.Load(o.library != nullptr ? o.library : KIV_CHANNEL_LIST_LIBRARY)) return 1;
  cl.p = lib.Create();
  if (cl.p == nullptr) {
    std::fprintf(stderr, "host: cannot create ChannelList\n");
    return 1;
  }
  return Run(cl.p, sink, o);
#endif
}
