# One static library per subsystem folder, plus one GoogleTest binary for the
# tests that live beside the code (*_test.cpp). Sources are globbed so that a
# new file needs no edit here.
#
#   SOURCE_DIRS  further folders (relative) whose sources belong to the module,
#                e.g. the platform backend of the target
#   WINDOWS_EXCLUDE  files (relative to the module's folder) left out of the Windows build, each for a reason
#                given where the module is declared
include(GoogleTest)

function(kiv_module name)
  cmake_parse_arguments(KM "" "" "DEPS;TEST_DEPS;SOURCE_DIRS;WINDOWS_EXCLUDE" ${ARGN})
  file(GLOB _all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(d ${KM_SOURCE_DIRS})
    file(GLOB _more CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp)
    list(APPEND _all ${_more})
  endforeach()
  set(_src)
  set(_tests)
  foreach(f ${_all})
    file(RELATIVE_PATH _fn ${CMAKE_CURRENT_SOURCE_DIR} ${f})
    if(WIN32 AND _fn IN_LIST KM_WINDOWS_EXCLUDE)
      continue()
    endif()
    if(f MATCHES "_test\\.cpp$")
      list(APPEND _tests ${f})
    else()
      list(APPEND _src ${f})
    endif()
  endforeach()
  if(_src)
    add_library(kiv_${name} STATIC ${_src})
    target_link_libraries(kiv_${name} PUBLIC ${KM_DEPS})
    kiv_strict(kiv_${name})
  else()
    add_library(kiv_${name} INTERFACE)
    target_link_libraries(kiv_${name} INTERFACE ${KM_DEPS})
  endif()
  if(_tests AND KIV_BUILD_TESTS)
    add_executable(${name}_tests ${_tests})
    target_link_libraries(${name}_tests PRIVATE kiv_${name} kiv_testing ${KM_TEST_DEPS}
                          GTest::gtest_main GTest::gmock)
    kiv_strict(${name}_tests)
    kiv_register_tests(${name}_tests)
  endif()
endfunction()

# Linux: one ctest test per GoogleTest case. Windows: one ctest test per suite
# binary, run through the emulator (Wine), because listing the cases of every
# binary under Wine would start Wine once per case. The Windows code page is
# the system's (936 in the main run); KIV_WINDOWS_CODE_PAGE_TESTS_<target> (a
# GoogleTest filter) names the cases that also run with 1252 and 950, and
# KIV_WINDOWS_SKIP_<target> the cases that test the POSIX backend's own ways.
function(kiv_register_tests target)
  if(WIN32)
    set(_skip)
    if(DEFINED KIV_WINDOWS_SKIP_${target})
      set(_skip "--gtest_filter=-${KIV_WINDOWS_SKIP_${target}}")
    endif()
    add_test(NAME ${target} COMMAND ${target} ${_skip})
    set_tests_properties(${target} PROPERTIES TIMEOUT 900)
    if(DEFINED KIV_WINDOWS_CODE_PAGE_TESTS_${target})
      foreach(_cp 1252 950)
        if(_cp EQUAL 1252)
          set(_locale en_US.UTF-8)
        else()
          set(_locale zh_TW.UTF-8)
        endif()
        add_test(NAME ${target}_cp${_cp}
                 COMMAND ${target} --gtest_filter=${KIV_WINDOWS_CODE_PAGE_TESTS_${target}})
        set_tests_properties(${target}_cp${_cp} PROPERTIES TIMEOUT 900
                             ENVIRONMENT "LC_ALL=${_locale}")
      endforeach()
    endif()
  else()
    # KIV_TEST_ENVIRONMENT_<target>: variables the target's cases run with.
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
                         DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 600
                         ENVIRONMENT "${KIV_TEST_ENVIRONMENT_${target}}")
  endif()
endfunction()

function(kiv_strict target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  # Clang checks the lock annotations (platform/thread_annotations.h).
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${target} PRIVATE -Wthread-safety)
  endif()
  # GCC 12 reports false -Wrestrict positives inside std::string at -O2/-O3.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()
