# bench_engine: the crypt-file API against kestrel's bare EncryptBuffer/DecryptBuffer on 64 MiB.
vltra_add_bench(bench_engine SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_bench.cpp LIBS vltra_engine)
if(TARGET kestrel)
  add_dependencies(bench_engine kestrel)
endif()
