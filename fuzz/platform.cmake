vltra_add_fuzzer(fuzz_platform SOURCES ${CMAKE_CURRENT_LIST_DIR}/platform_fuzz.cpp LIBS vltra_platform)
