# Installing: the versioned library, the public host header, a pkg-config file
# and a CMake package for hosts; the tools, the stand-ins (in their private
# folder, KIV_SIBLINGS_INSTALL_DIR), the manual pages and the samples come with
# their own folders' install rules. The Debian packages (debian/, `make
# package`) split this tree into the library, its development files and the
# tools.
include(CMakePackageConfigHelpers)

set_target_properties(KivChannelListGet PROPERTIES
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
set(KIV_LIBRARY_FILE "libKivChannelListGet.so.${PROJECT_VERSION_MAJOR}")

install(FILES ${CMAKE_SOURCE_DIR}/include/kivchannellist/channel_list_host.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kivchannellist)

configure_file(${CMAKE_SOURCE_DIR}/cmake/kivchannellist.pc.in
               ${CMAKE_BINARY_DIR}/kivchannellist.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/kivchannellist.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

set(_kiv_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/KivChannelListGet)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/KivChannelListGetConfig.cmake.in
  ${CMAKE_BINARY_DIR}/KivChannelListGetConfig.cmake
  INSTALL_DESTINATION ${_kiv_cmake_dir}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_LIBDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/KivChannelListGetConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/KivChannelListGetConfig.cmake
              ${CMAKE_BINARY_DIR}/KivChannelListGetConfigVersion.cmake
        DESTINATION ${_kiv_cmake_dir})

# The example host goes to the documentation folder (the -dev package's, in
# the Debian build). examples/host/ installs itself; a tree without it ships
# the outside host of the end-to-end tests in its place.
if(NOT WIN32 AND NOT EXISTS ${CMAKE_SOURCE_DIR}/examples/host/CMakeLists.txt)
  install(FILES ${CMAKE_SOURCE_DIR}/e2e/outside_host/host.cpp
                ${CMAKE_SOURCE_DIR}/e2e/outside_host/CMakeLists.txt
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/host)
endif()
