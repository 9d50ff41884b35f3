# Cross build for 64-bit Windows with Debian's MinGW-w64 toolchain (posix
# threads, so std::thread and std::mutex are available).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KIV_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
