# The Windows (MinGW-w64, i686 or x86-64) side of the build: the runtime
# libraries are linked statically so that the DLL and the programs import
# Windows system DLLs only; zlib is the static MinGW build; GoogleTest is built
# from the sources Debian ships. Both widths build from the same sources.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(KIV_WINDOWS_BITS 64)
elseif(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(KIV_WINDOWS_BITS 32)
else()
  message(FATAL_ERROR "Windows builds are 32-bit (cmake/toolchain-i686-w64-mingw32.cmake) "
                      "or 64-bit (cmake/toolchain-x86_64-w64-mingw32.cmake)")
endif()

add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 NOMINMAX WIN32_LEAN_AND_MEAN)
add_link_options(-static -static-libgcc -static-libstdc++)

find_library(KIV_ZLIB_STATIC NAMES libz.a REQUIRED)
add_library(ZLIB::ZLIB STATIC IMPORTED)
set_target_properties(ZLIB::ZLIB PROPERTIES IMPORTED_LOCATION ${KIV_ZLIB_STATIC})

# CLI11 (kivlist) is header-only: its headers from Debian's libcli11-dev, staged
# alone so that the cross compiler never sees the rest of /usr/include.
set(KIV_CLI11_INCLUDE /usr/include/CLI CACHE PATH "CLI11 headers")
if(NOT EXISTS ${KIV_CLI11_INCLUDE}/CLI.hpp)
  message(FATAL_ERROR "CLI11 headers not found in ${KIV_CLI11_INCLUDE} (libcli11-dev)")
endif()
file(COPY ${KIV_CLI11_INCLUDE} DESTINATION ${CMAKE_BINARY_DIR}/cli11/include)
add_library(CLI11::CLI11 INTERFACE IMPORTED)
set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES
                      ${CMAKE_BINARY_DIR}/cli11/include)
set(CLI11_FOUND TRUE)

if(KIV_BUILD_TESTS)
  set(KIV_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${KIV_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # GoogleTest's own build defines the GTest:: names.
endif()

# The cases that depend on the ANSI code page, run again with 1252 and 950.
set(KIV_WINDOWS_CODE_PAGE_TESTS_xml_tests "XmlParseTest.SingleByteCodePageTakesEveryByteAlone")
set(KIV_WINDOWS_CODE_PAGE_TESTS_compose_tests "CodePage.*")
set(KIV_WINDOWS_CODE_PAGE_TESTS_service_tests "*StartPicks*")

# Cases of the POSIX backend's own behaviour. There a terminated thread runs on
# until its next platform call; Windows ends it at once (TerminateThread), so
# the thread never comes back from where it was stopped (and a lock it held
# inside the test's own gate stays held).
set(KIV_WINDOWS_SKIP_service_tests
    "ThreadBase.TerminatedThenReleasedThreadObjectStaysValidForItsThread:TaskQueue.AWorkerTerminatedInsideAnItemNeverLooksAtItsQueueAgain")
# UnregistrationReportsTheFirstRealFailure blocks the POSIX registry store's
# lock file; the system's registry has none.
set(KIV_WINDOWS_SKIP_component_tests
    "ComponentTest.AMonitorStopTerminatesInsideOnFailNeverTouchesTheReleasedObject:ComponentTest.UnregistrationReportsTheFirstRealFailure")
