# Cross build for 32-bit Windows with Debian's MinGW-w64 toolchain (posix
# threads, so std::thread and std::mutex are available).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(KIV_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
