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
set(KIV_WINE_TLB_DIR /usr/lib/i386-linux-gnu/wine/i386-windows CACHE PATH
    "Wine's folder of stdole2.tlb")
add_custom_command(
  OUTPUT ${KIV_TLB_FILE}
  COMMAND ${KIV_WIDL} -t --win32 -I ${KIV_WINE_IDL_DIR} -L ${KIV_WINE_TLB_DIR}
          -o ${KIV_TLB_FILE} ${KIV_TLB_IDL}
  DEPENDS ${KIV_TLB_IDL} ${_res}/KivChannelListGet.idl.in
  COMMENT "widl: KivChannelListGet.tlb")
add_custom_target(kiv_typelib DEPENDS ${KIV_TLB_FILE})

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
