# fuzz_compress: arbitrary streams into the LZSS decoder with arbitrary limits (checked against the classic decoder of
# the tests), and LZSS round trips with arbitrary chunking (the same bytes as one call, read back by both decoders),
# plus CRC-32 split invariance.
vltra_add_fuzzer(fuzz_compress SOURCES ${CMAKE_CURRENT_LIST_DIR}/compress_fuzz.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/../tests/compress/lzss_reference.cpp LIBS vltra_compress)
target_include_directories(fuzz_compress PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../tests/compress)
# fuzz_lzss_chains: LZSS round trips and chunk independence on long sorted texts (long hash chains, a sliding window).
vltra_add_fuzzer(fuzz_lzss_chains SOURCES ${CMAKE_CURRENT_LIST_DIR}/lzss_chains_fuzz.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/../tests/compress/lzss_reference.cpp LIBS vltra_compress)
target_include_directories(fuzz_lzss_chains PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../tests/compress)
