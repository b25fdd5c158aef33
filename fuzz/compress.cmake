# fuzz_compress: arbitrary streams into the LZSS decoder with arbitrary limits, and LZSS round trips with arbitrary
# chunking (checked against one call and the plain one-shot encoder of the tests), plus CRC-32 split invariance.
vltra_add_fuzzer(fuzz_compress SOURCES ${CMAKE_CURRENT_LIST_DIR}/compress_fuzz.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/../tests/compress/lzss_reference.cpp LIBS vltra_compress)
target_include_directories(fuzz_compress PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../tests/compress)
# fuzz_lzss_chains: the encoder against the plain one-shot encoder on sorted, chain-building texts.
vltra_add_fuzzer(fuzz_lzss_chains SOURCES ${CMAKE_CURRENT_LIST_DIR}/lzss_chains_fuzz.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/../tests/compress/lzss_reference.cpp LIBS vltra_compress)
target_include_directories(fuzz_lzss_chains PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../tests/compress)
