# vltra_gzip(IN OUT): OUT is IN compressed as Debian wants it (gzip -9n: no name, no time stamp), made by the build.
function(vltra_gzip in out)
  get_filename_component(_name ${out} NAME)
  add_custom_command(OUTPUT ${out} COMMAND gzip -9nc ${in} > ${out} DEPENDS ${in} VERBATIM)
  add_custom_target(vltra_gzip_${_name} ALL DEPENDS ${out})
endfunction()

# vltra_install_manpage(FILE): a manual page into man1; compressed for the Debian packages (VLTRA_DEBIAN_PACKAGE).
function(vltra_install_manpage file)
  get_filename_component(_name ${file} NAME)
  if(VLTRA_DEBIAN_PACKAGE)
    vltra_gzip(${file} ${CMAKE_BINARY_DIR}/man/${_name}.gz)
    install(FILES ${CMAKE_BINARY_DIR}/man/${_name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    install(FILES ${file} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endfunction()
