# bench_drivers: the OpenSSL cipher drivers' buffer functions against libcrypto's own EVP calls, 64 KiB buffers.
vltra_add_bench(bench_drivers SOURCES ${CMAKE_CURRENT_LIST_DIR}/drivers_bench.cpp LIBS OpenSSL::Crypto ${CMAKE_DL_LIBS})
target_include_directories(bench_drivers PRIVATE ${VLTRA_INCLUDE_DIRS})
foreach(d heron osprey plover merlin avocet)
  if(TARGET ${d})
    add_dependencies(bench_drivers ${d})
  endif()
endforeach()
