# bench_engine: the crypt-file API against kestrel's bare EncryptBuffer/DecryptBuffer on 64 MiB; heron tagged against
# untagged; one password-hardening derivation.
vltra_add_bench(bench_engine SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_bench.cpp LIBS vltra_engine)
foreach(d kestrel heron)
  if(TARGET ${d})
    add_dependencies(bench_engine ${d})
  endif()
endforeach()
