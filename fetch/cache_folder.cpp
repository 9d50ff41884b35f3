#include "fetch/cache_folder.h"

#include "diag/log.h"
#include "platform/file.h"
#include "platform/paths.h"

std::string GetCacheFolder() {
  // Stands in for SHGetFolderPathA(CSIDL_APPDATA) of "shfolder.dll": only the
  // text counts, an empty answer means the folder is unknown.
  std::string folder = plat::GetAppDataFolder();
  if (!folder.empty()) {
    folder += "\\Zelvo";
    plat::CreateDirectory(folder);  // an existing folder is fine
    folder += "\\CLCache";
    plat::CreateDirectory(folder);
    return folder;
  }
  std::string exeDir;
  if (!GetExeDirectory(&exeDir)) exeDir.clear();
  folder = exeDir + "cache";
  plat::CreateDirectory(folder);
  return folder;
}
