# Installing and packaging: the versioned library, the public host header, a
# pkg-config file and a CMake package for hosts; the tools, the stand-ins and
# the samples come with their own folders' install rules.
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

# `make package`: a Debian package of everything installed.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kivchannellistget)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Channel list library of a peer-to-peer network television client, with its tools")
set(CPACK_PACKAGE_CONTACT "KivChannelListGet developers <kivchannellist@localhost>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
