# fuzz_compress: arbitrary streams into the LZSS decoder with arbitrary limits, and LZSS round trips with arbitrary
# chunking (checked against one call), plus CRC-32 split invariance.
vltra_add_fuzzer(fuzz_compress SOURCES ${CMAKE_CURRENT_LIST_DIR}/compress_fuzz.cpp LIBS vltra_compress)
