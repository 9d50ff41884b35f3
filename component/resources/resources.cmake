# The module's resources for the Windows build: the type library compiled with
# widl from the IDL template, and the .rc (TYPELIB 1, string 100, version block)
# compiled with windres.
#
# widl copies the bytes of a help string into the library as they are, so the
# code page 936 help strings are written here as bytes and put into the IDL by
# configure_file.
set(_res ${CMAKE_CURRENT_LIST_DIR})

string(ASCII 192 224 208 205 191 226 KIV_TLB_HELP)             # 类型库
string(ASCII 202 194 188 254 189 211 191 218 KIV_TLB_EVENTS_HELP)  # 事件接口
string(ASCII 189 211 191 218 KIV_TLB_IFACE_HELP)               # 接口

set(KIV_TLB_IDL ${CMAKE_CURRENT_BINARY_DIR}/KivChannelListGet.idl)
set(KIV_TLB_FILE ${CMAKE_CURRENT_BINARY_DIR}/KivChannelListGet.tlb)
configure_file(${_res}/KivChannelListGet.idl.in ${KIV_TLB_IDL} @ONLY)

find_program(KIV_WIDL NAMES ${KIV_MINGW_TRIPLE}-widl widl REQUIRED)
set(KIV_WINE_IDL_DIR /usr/include/wine/wine/windows CACHE PATH "Wine's system IDL files")
# A 64-bit module carries a 64-bit type library (SYS_WIN64), registered under
# "win64"; it imports the 64-bit stdole2.tlb.
if(KIV_WINDOWS_BITS EQUAL 64)
  set(_widl_arch --win64)
  set(_wine_tlb_dir /usr/lib/x86_64-linux-gnu/wine/x86_64-windows)
else()
  set(_widl_arch --win32)
  set(_wine_tlb_dir /usr/lib/i386-linux-gnu/wine/i386-windows)
endif()
set(KIV_WINE_TLB_DIR ${_wine_tlb_dir} CACHE PATH "Wine's folder of stdole2.tlb")
add_custom_command(
  OUTPUT ${KIV_TLB_FILE}
  COMMAND ${KIV_WIDL} -t ${_widl_arch} -I ${KIV_WINE_IDL_DIR} -L ${KIV_WINE_TLB_DIR}
          -o ${KIV_TLB_FILE} ${KIV_TLB_IDL}
  DEPENDS ${KIV_TLB_IDL} ${_res}/KivChannelListGet.idl.in
  COMMENT "widl: KivChannelListGet.tlb")
add_custom_target(kiv_typelib DEPENDS ${KIV_TLB_FILE})

# The C++ header and the identifiers widl writes from the same IDL, for hosts
# that prefer the generated declarations (the SDK ships them) and for the test
# that holds the public host header against them.
set(KIV_WIDL_DIR ${CMAKE_CURRENT_BINARY_DIR})
set(KIV_WIDL_HEADER ${KIV_WIDL_DIR}/KivChannelListGet_h.h)
set(KIV_WIDL_IIDS ${CMAKE_CURRENT_BINARY_DIR}/KivChannelListGet_i.c)
add_custom_command(
  OUTPUT ${KIV_WIDL_HEADER} ${KIV_WIDL_IIDS}
  COMMAND ${KIV_WIDL} -h -H ${KIV_WIDL_HEADER} -u -U ${KIV_WIDL_IIDS} ${_widl_arch}
          -I ${KIV_WINE_IDL_DIR} ${KIV_TLB_IDL}
  DEPENDS ${KIV_TLB_IDL} ${_res}/KivChannelListGet.idl.in
  COMMENT "widl: KivChannelListGet_h.h, KivChannelListGet_i.c")
add_custom_target(kiv_widl_header DEPENDS ${KIV_WIDL_HEADER} ${KIV_WIDL_IIDS})

# Read by the public header's test (e2e/) and the SDK (cmake/KivWindowsSdk.cmake).
foreach(_v KIV_TLB_IDL KIV_TLB_FILE KIV_WIDL_DIR KIV_WIDL_HEADER KIV_WIDL_IIDS)
  set(${_v} ${${_v}} CACHE INTERNAL "")
endforeach()

string(REPLACE "." "," KIV_VERSION_COMMAS ${PROJECT_VERSION})
set(KIV_VERSION ${PROJECT_VERSION})
set(KIV_RC_FILE ${CMAKE_CURRENT_BINARY_DIR}/KivChannelListGet.rc)
configure_file(${_res}/KivChannelListGet.rc.in ${KIV_RC_FILE} @ONLY)
set_source_files_properties(${KIV_RC_FILE} PROPERTIES OBJECT_DEPENDS ${KIV_TLB_FILE})

# Adds the resources to the module.
function(kiv_add_module_resources target)
  target_sources(${target} PRIVATE ${KIV_RC_FILE})
  add_dependencies(${target} kiv_typelib)
endfunction()
