# bench_fileproc: EncryptFile/DecryptFile of 256 MiB on a tmpfs against kestrel's bare buffer functions, with heron
# tagged against untagged, and the wipes of a 512 MiB file (bench/fileproc.sh puts them beside shred on the same file
# system).
vltra_add_bench(bench_fileproc SOURCES ${CMAKE_CURRENT_LIST_DIR}/fileproc_bench.cpp LIBS vltra_fileproc)
foreach(d kestrel heron)
  if(TARGET ${d})
    add_dependencies(bench_fileproc ${d})
  endif()
endforeach()
