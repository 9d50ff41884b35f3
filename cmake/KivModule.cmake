# One static library per subsystem folder, plus one GoogleTest binary for the
# tests that live beside the code (*_test.cpp). Sources are globbed so that a
# new file needs no edit here.
include(GoogleTest)

function(kiv_module name)
  cmake_parse_arguments(KM "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB _all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(_src)
  set(_tests)
  foreach(f ${_all})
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
    gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST
                         DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 600)
  endif()
endfunction()

function(kiv_strict target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  # GCC 12 reports false -Wrestrict positives inside std::string at -O2/-O3.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()
