# Installing the Windows build, and the SDK for host developers (`make
# sdk-windows`): `cmake --install` puts the DLL, the stand-ins, their
# registration tool and the tools in bin/ (stripped, each with its debug
# information beside it in <file>.debug, linked with .gnu_debuglink), the
# samples the stand-ins read by default in bin/samples, the public header, the
# widl header and identifiers in include/kivchannellist/, the IDL and the type
# library in idl/, a CMake package for MinGW consumers in
# lib/cmake/KivChannelListGet (it gives the DLL's path; nothing is linked), the
# example host in examples/host and README.txt. Nothing of the Linux layout
# (its header package, the .pc file, the package naming the .so) is installed.
# The target kiv_sdk writes KivChannelListGet-<version>-win32.zip or -win64.zip.
include(CMakePackageConfigHelpers)

set(_sdk_arch win${KIV_WINDOWS_BITS})
set(KIV_SDK_NAME KivChannelListGet-${PROJECT_VERSION}-${_sdk_arch})

install(FILES ${CMAKE_SOURCE_DIR}/include/kivchannellist/channel_list_host.h
              ${KIV_WIDL_HEADER} ${KIV_WIDL_IIDS}
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kivchannellist)
install(FILES ${KIV_TLB_IDL} ${KIV_TLB_FILE} DESTINATION idl)
install(FILES ${CMAKE_SOURCE_DIR}/examples/host/host.cpp ${CMAKE_SOURCE_DIR}/examples/host/CMakeLists.txt
        DESTINATION examples/host)
file(GLOB _kiv_samples CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/samples/*.gz)
install(FILES ${_kiv_samples} DESTINATION ${CMAKE_INSTALL_BINDIR}/samples)
configure_file(${CMAKE_CURRENT_LIST_DIR}/windows_sdk_README.txt.in
               ${CMAKE_BINARY_DIR}/sdk/README.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_BINARY_DIR}/sdk/README.txt DESTINATION .)

# The CMake package: relocatable, for a consumer of the same width (the version
# file refuses a build whose pointer size differs).
set(KIV_DLL_FILE KivChannelListGet.dll)
set(_kiv_sdk_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/KivChannelListGet)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/KivChannelListGetWindowsConfig.cmake.in
  ${CMAKE_BINARY_DIR}/sdk/KivChannelListGetConfig.cmake
  INSTALL_DESTINATION ${_kiv_sdk_cmake_dir}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_BINDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/sdk/KivChannelListGetConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/sdk/KivChannelListGetConfig.cmake
              ${CMAKE_BINARY_DIR}/sdk/KivChannelListGetConfigVersion.cmake
        DESTINATION ${_kiv_sdk_cmake_dir})

# Last (the subfolders' targets are installed by now): every installed PE file
# is split into the stripped file and its debug information.
install(CODE "
  set(_objcopy ${KIV_MINGW_TRIPLE}-objcopy)
  file(GLOB _pe \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/*.dll\"
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/*.exe\")
  foreach(_f \${_pe})
    get_filename_component(_n \${_f} NAME)
    get_filename_component(_d \${_f} DIRECTORY)
    execute_process(COMMAND \${_objcopy} --only-keep-debug \${_n} \${_n}.debug
                    WORKING_DIRECTORY \${_d} RESULT_VARIABLE _rc1)
    execute_process(COMMAND \${_objcopy} --strip-debug --strip-unneeded \${_n}
                    WORKING_DIRECTORY \${_d} RESULT_VARIABLE _rc2)
    execute_process(COMMAND \${_objcopy} --add-gnu-debuglink=\${_n}.debug \${_n}
                    WORKING_DIRECTORY \${_d} RESULT_VARIABLE _rc3)
    if(NOT _rc1 EQUAL 0 OR NOT _rc2 EQUAL 0 OR NOT _rc3 EQUAL 0)
      message(FATAL_ERROR \"splitting the debug information of \${_f} failed\")
    endif()
    message(STATUS \"Stripped: \${_f} (debug information in \${_n}.debug)\")
  endforeach()
")

# The zip: a fresh install into a staging folder, zipped with its top folder.
find_program(KIV_ZIP zip)
if(KIV_ZIP)
  set(_sdk_stage ${CMAKE_BINARY_DIR}/sdk/stage)
  add_custom_target(kiv_sdk
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${_sdk_stage} ${CMAKE_BINARY_DIR}/${KIV_SDK_NAME}.zip
    COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${_sdk_stage}/${KIV_SDK_NAME}
    COMMAND ${CMAKE_COMMAND} -E chdir ${_sdk_stage} ${KIV_ZIP} -q -r -X
            ${CMAKE_BINARY_DIR}/${KIV_SDK_NAME}.zip ${KIV_SDK_NAME}
    COMMENT "SDK: ${KIV_SDK_NAME}.zip"
    VERBATIM)
endif()
if(TARGET kiv_sdk)
  foreach(_t KivChannelListGet vorl zmod kiv_register_siblings kivlist kivhost kiv_typelib
             kiv_widl_header)
    if(TARGET ${_t})
      add_dependencies(kiv_sdk ${_t})
    endif()
  endforeach()
endif()

if(KIV_BUILD_TESTS AND TARGET kiv_sdk)
  add_test(NAME windows_sdk
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/windows_sdk_test.sh ${CMAKE_BINARY_DIR}
                   ${KIV_SDK_NAME} ${_sdk_arch} ${KIV_MINGW_TRIPLE}
                   ${CMAKE_SOURCE_DIR}/cmake/toolchain-${KIV_MINGW_TRIPLE}.cmake)
  set_tests_properties(windows_sdk PROPERTIES TIMEOUT 300)
endif()
