// --demo on Windows: the machine's own registry and Windows folder. Every
// change is recorded with what undoes it, run in reverse order at the end.
#include <cstdio>
#include <initializer_list>
#include <string>

#include "platform/file.h"
#include "platform/ini.h"
#include "platform/ini_edit.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "tools/kivhost/component_loader.h"
#include "tools/kivhost/demo_setup.h"

namespace kivhost {
namespace {

// The viewer's region (the values the library reads under Zelvo.VORL).
constexpr const char* kRegionValues[] = {"country", "area", "province", "city", "net"};

// Splits at the last backslash only, as the path comes from Windows. Without one the result is
// empty.
std::string ExeDir() {
  const std::string exe = plat::GetModuleFileName(nullptr);
  size_t cut = exe.find_last_of('\\');
  return cut == std::string::npos ? std::string() : exe.substr(0, cut);
}

// A path of the build machine ("/work/build/x.dll") as Wine opens it.
std::string BuildTreePath(const char* unixPath) {
  std::string p = unixPath;
  for (char& c : p) {
    if (c == '/') c = '\\';
  }
  return "Z:" + p;
}

// Returns the first candidate that exists, so a file beside the program wins over the build tree,
// or an empty string.
std::string First(std::initializer_list<std::string> candidates) {
  for (const std::string& c : candidates) {
    if (plat::PathExists(c)) return c;
  }
  return std::string();
}

std::string FileUrl(const std::string& folder) {
  std::string url = "file:///";
  for (char c : folder) url += c == '\\' ? '/' : c;
  return url;
}

// A registry value as it was before the demo. The type and raw bytes are kept so that it goes back
// exactly, whatever its type; present false means the undo step deletes the value instead.
struct SavedValue {
  bool present = false;
  uint32_t type = 0;
  std::string data;
};

// Asks for the size first, then for the data. present is set only after the second read has
// succeeded.
SavedValue Save(const plat::RegKey& key, const char* name) {
  SavedValue v;
  uint32_t size = 0;
  if (key.QueryValue(name, &v.type, nullptr, &size) != ERROR_SUCCESS) return v;
  v.data.resize(size);
  if (key.QueryValue(name, &v.type, v.data.data(), &size) != ERROR_SUCCESS) return v;
  // The second read reports the bytes it really delivered, which can be fewer than the first one
  // announced.
  v.data.resize(size);
  v.present = true;
  return v;
}

// Asks only for type and size, so a value that exists but is empty counts as present.
bool HasValue(const plat::RegKey& key, const char* name) {
  uint32_t type = 0, size = 0;
  return key.QueryValue(name, &type, nullptr, &size) == ERROR_SUCCESS;
}

}  // namespace

// Ignores argv0, since the platform reports the program's path. Empty when neither place has the
// file.
std::string FindLibrary(const char*) {
  return First({ExeDir() + "\\KivChannelListGet.dll", BuildTreePath(KIV_BUILD_MODULE)});
}

// Finds all files before it changes anything, then registers, redirects the keys and fills in
// region and use time. A failure partway returns false and leaves the finished steps in undo_ for
// the destructor.
bool DemoSetup::Prepare(const char* argv0, const std::string& library, const std::string& source,
                        FILE* out) {
  const std::string dir = ExeDir();
  const std::string lib = library.empty() ? FindLibrary(argv0) : library;
  const std::string vorl = First({dir + "\\vorl.dll", BuildTreePath(KIV_BUILD_VORL)});
  const std::string zmod = First({dir + "\\zmod.dll", BuildTreePath(KIV_BUILD_ZMOD)});
  const std::string samples = First({dir + "\\samples", BuildTreePath(KIV_SOURCE_SAMPLES)});
  struct {
    const std::string& path;
    const char* what;
  } need[] = {{lib, "KivChannelListGet.dll"}, {vorl, "vorl.dll"}, {zmod, "zmod.dll"}};
  // An empty path means that First found nothing. A library passed by the caller is not looked up
  // here; LoadFile reports it if it cannot be loaded.
  for (const auto& n : need) {
    if (n.path.empty()) {
      std::fprintf(stderr, "kivhost: %s is neither beside kivhost.exe nor in the build tree\n",
                   n.what);
      return false;
    }
  }
  if (samples.empty() && source.empty()) {
    std::fprintf(stderr,
                 "kivhost: the samples folder is neither beside kivhost.exe nor in the "
                 "build tree; give --source URL\n");
    return false;
  }
  std::string notes;

  // The component: registered as it is, else registered now and taken back.
  if (!plat::RegKeyExists("KivChannelListGet.ChannelList")) {
    // Loaded only while it registers, so that the run's own loading and
    // unloading are the system's.
    HRESULT hr = E_FAIL;
    {
      LoadedComponent module;
      std::string error;
      if (!module.LoadFile(lib, &error)) {
        std::fprintf(stderr, "kivhost: %s\n", error.c_str());
        return false;
      }
      hr = module.Register();
      if (FAILED(hr)) module.Unregister();  // whatever it wrote before it failed
    }
    if (FAILED(hr)) {
      std::fprintf(stderr, "kivhost: DllRegisterServer of %s failed: %s\n", lib.c_str(),
                   HrText(hr).c_str());
      return false;
    }
    // The step runs long after Prepare has returned, so it holds its own copy of the path and
    // loads the module again just to unregister it.
    undo_.push_back([lib] {
      LoadedComponent module;
      std::string error;
      if (module.LoadFile(lib, &error)) module.Unregister();
    });
    notes += "registered " + lib + " (unregistered at the end)";
  } else {
    notes += "the component as registered";
  }

  // The stand-ins' keys: values replaced for the run, restored afterwards.
  const std::string src = source.empty() ? FileUrl(samples) : source;
  // A null name stands for the key's default value, where the module path goes.
  struct Setting {
    const char* key;
    const char* name;
    std::string value;
  } settings[] = {{"Zelvo.VORL", nullptr, vorl},
                  {"Zelvo.VORL", "source", src},
                  {"zelvo\\XMLFactory", nullptr, zmod},
                  {"zelvo\\XMLFactory", "source", src}};
  // This has to come before the loop below creates the keys, or they would all look as if they had
  // been there. Being recorded first, these deletions also run after the values in the keys have
  // been undone.
  for (const char* key : {"Zelvo.VORL", "zelvo\\XMLFactory"}) {
    if (!plat::RegKeyExists(key)) {
      std::string k = key;
      undo_.push_back([k] { plat::RegDeleteTree(k.c_str()); });
    }
  }
  for (const Setting& s : settings) {
    plat::RegKey key;
    if (key.Create(s.key) != ERROR_SUCCESS) {
      std::fprintf(stderr, "kivhost: cannot create HKEY_CLASSES_ROOT\\%s\n", s.key);
      return false;
    }
    // Read before SetString overwrites it; afterwards the old contents would be lost.
    SavedValue old = Save(key, s.name);
    if (key.SetString(s.name, s.value) != ERROR_SUCCESS) {
      std::fprintf(stderr, "kivhost: cannot write HKEY_CLASSES_ROOT\\%s\n", s.key);
      return false;
    }
    // A std::string cannot hold null, so the default value's name is carried as an empty string
    // and turned back into null in the undo step.
    std::string k = s.key, n = s.name ? s.name : "";
    // Recorded only once the write has succeeded, so a failed write adds no undo step.
    undo_.push_back([k, n, old] {
      plat::RegKey back;
      // Open rather than Create, so that undoing does not bring back a key that has gone in the
      // meantime.
      if (back.Open(k.c_str()) != ERROR_SUCCESS) return;
      const char* name = n.empty() ? nullptr : n.c_str();
      if (old.present) {
        back.SetValue(name, old.type, old.data.data(), static_cast<uint32_t>(old.data.size()));
      } else {
        back.DeleteValue(name);
      }
    });
  }

  // The viewer's region: only when the viewer has none.
  {
    plat::RegKey key;
    key.Create("Zelvo.VORL");
    bool any = false;
    // One existing value is enough to leave the region alone. With only "area" set, for example,
    // nothing is written, since adding the demo's city would mix two places.
    for (const char* v : kRegionValues) any = any || HasValue(key, v);
    if (any) {
      notes += "; the viewer's own region";
    } else {
      const std::pair<const char*, const char*> region[] = {
          {"country", "CN"}, {"province", "Beijing"}, {"city", "Beijing"}, {"net", "Telecom"}};
      for (const auto& [name, value] : region) {
        key.SetString(name, value);
        std::string n = name;
        // Deleting is enough here: this branch runs only when none of the region values existed,
        // so there is no old content to restore.
        undo_.push_back([n] {
          plat::RegKey back;
          if (back.Open("Zelvo.VORL") == ERROR_SUCCESS) back.DeleteValue(n.c_str());
        });
      }
      notes += "; region CN/Beijing/Beijing/Telecom for the run";
    }
  }

  // The use time: only where the viewer has none.
  const std::string ini = plat::GetWindowsDirectory() + "\\kivnetwork.ini";
  // Checked before the first write, which would create the file. Its deletion is recorded first
  // and so runs after the section steps below.
  const bool fileExisted = plat::PathExists(ini);
  if (!fileExisted) undo_.push_back([ini] { plat::DeleteFile(ini); });
  for (const char* section : {"stat", "vstat"}) {
    char buf[64];
    const uint32_t n = plat::GetPrivateProfileStringA(section, "totalusedsec", "\x01", buf,
                                                      sizeof buf, ini.c_str());
    // The one-character default comes back only when the key is missing. An existing but empty
    // entry gives n == 0 and is kept as the viewer's own.
    if (!(n == 1 && buf[0] == '\x01')) {
      notes += std::string("; the viewer's own [") + section + "] use time";
      continue;
    }
    // Has to be known before the write creates the section. If [stat] already held other keys,
    // only totalusedsec is removed at the end; a section made by the demo goes as a whole.
    const bool sectionExisted = plat::ProfileSectionExists(section, ini.c_str());
    plat::WritePrivateProfileString(section, "totalusedsec", "100000", ini.c_str());
    std::string sec = section;
    undo_.push_back([ini, sec, sectionExisted] {
      if (sectionExisted) {
        plat::DeleteProfileKey(sec.c_str(), "totalusedsec", ini.c_str());
      } else {
        plat::DeleteProfileSection(sec.c_str(), ini.c_str());
      }
    });
    notes += std::string("; [") + section + "] use time 100000 s for the run";
  }
  std::fprintf(out,
               "kivhost: demo: %s; file service %s, download module %s, lists from %s "
               "(taken back at the end)\n",
               notes.c_str(), vorl.c_str(), zmod.c_str(), src.c_str());
  // Pushes the line out now, so that it appears ahead of later output even when out is buffered.
  std::fflush(out);
  return true;
}

DemoSetup::~DemoSetup() {
  // For a new Zelvo.VORL key this removes the region values, then the source and module path, then
  // the key, and last the component's registration. After a Prepare that failed halfway, only the
  // steps recorded so far run.
  for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) (*it)();
  // Windows caches profile files: write the cache out.
  plat::FlushProfileCache();
}

}  // namespace kivhost
