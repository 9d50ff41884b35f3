// Taking back changes to a profile file of the machine's own: whether a
// section is there, deleting a key or a whole section, writing the system's
// profile cache out. For a host that changes the machine's files for a run
// and restores them (kivhost --demo on Windows); elsewhere such a host works
// in a prefix of its own, removed afterwards, and needs none of this.
#pragma once

namespace plat {

#ifdef _WIN32
// True when `file` has a section named `section` (case-insensitive), empty
// or not.
bool ProfileSectionExists(const char* section, const char* file);
bool DeleteProfileKey(const char* section, const char* key, const char* file);
bool DeleteProfileSection(const char* section, const char* file);
// The system keeps profile files in a cache: writes it out.
void FlushProfileCache();
#endif

}  // namespace plat
