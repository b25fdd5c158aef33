# bench_kestrel: kestrel.zph's EncryptBuffer/DecryptBuffer against OpenSSL's des-ede3-cbc on 64 KiB buffers.
vltra_add_bench(bench_kestrel SOURCES ${CMAKE_CURRENT_LIST_DIR}/kestrel_bench.cpp LIBS OpenSSL::Crypto ${CMAKE_DL_LIBS})
target_include_directories(bench_kestrel PRIVATE ${CMAKE_SOURCE_DIR}/include)
add_dependencies(bench_kestrel kestrel)
