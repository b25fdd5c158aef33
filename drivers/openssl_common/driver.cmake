# vltra_add_openssl_driver(NAME PREFIX <entry-point prefix> SOURCES ... [OUTPUT_DIR dir] [DEFINITIONS ...]
#                          [NO_INSTALL])
# Builds NAME.zph, a cipher driver on OpenSSL's libcrypto, from the driver's own sources and the shared machinery.
# Only the seven entry points under their own names (PREFIX_GetDriverInfo, ...) and zeph_ordinal_1 .. 7 are exported.
include_guard(GLOBAL)

function(vltra_add_openssl_driver name)
  set(VLTRA_OPENSSL_DRIVER_DIR ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  cmake_parse_arguments(D "NO_INSTALL" "PREFIX;OUTPUT_DIR" "SOURCES;DEFINITIONS" ${ARGN})
  if(NOT D_OUTPUT_DIR)
    set(D_OUTPUT_DIR ${VLTRA_BIN_DIR})
  endif()
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  file(WRITE ${map} "{\n  global:\n    ${D_PREFIX}_*;\n    zeph_ordinal_*;\n  local:\n    *;\n};\n")

  add_library(${name} MODULE ${D_SOURCES} ${VLTRA_OPENSSL_DRIVER_DIR}/opensslcipher.cpp)
  target_include_directories(${name} PRIVATE ${VLTRA_INCLUDE_DIRS} ${VLTRA_OPENSSL_DRIVER_DIR})
  target_link_libraries(${name} PRIVATE OpenSSL::Crypto)
  target_compile_definitions(${name} PRIVATE ${D_DEFINITIONS})
  target_compile_options(${name} PRIVATE -fno-exceptions -fno-rtti)
  target_link_options(${name} PRIVATE -Wl,--version-script=${map})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    SUFFIX ".zph"
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${D_OUTPUT_DIR}
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${map})
  if(NOT D_NO_INSTALL)
    install(TARGETS ${name} LIBRARY DESTINATION ${VLTRA_DRIVER_INSTALL_DIR})
  endif()
endfunction()
