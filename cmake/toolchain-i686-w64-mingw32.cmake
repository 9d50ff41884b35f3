# Cross build for 32-bit Windows with Debian's MinGW-w64 toolchain (posix
# threads, so std::thread and std::mutex are available).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(KIV_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)

# Every x86 processor Windows still runs on has SSE2: the text searches use it
# (16 bytes at a time). Floating-point math stays on the x87 unit (GCC's
# -mfpmath=387 default for 32-bit), so no computed value changes; a stack
# realigned where SSE data needs it is this target's default with SSE on.
set(CMAKE_C_FLAGS_INIT "-msse2")
set(CMAKE_CXX_FLAGS_INIT "-msse2")
