# LZSS against zlib's deflate -6 / inflate, and CRC-32 against zlib's crc32, on the same text corpus.
find_package(ZLIB REQUIRED)
vltra_add_bench(bench_compress SOURCES ${CMAKE_CURRENT_LIST_DIR}/compress_bench.cpp LIBS vltra_compress ZLIB::ZLIB)
