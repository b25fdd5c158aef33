# LZSS against zlib's deflate -1, -6 and inflate, and CRC-32 against zlib's crc32, on the same text corpus; the
# classic binary-tree LZSS encoder of the tests is the size yardstick.
find_package(ZLIB REQUIRED)
vltra_add_bench(bench_compress SOURCES ${CMAKE_CURRENT_LIST_DIR}/compress_bench.cpp
                ${CMAKE_SOURCE_DIR}/tests/compress/lzss_reference.cpp LIBS vltra_compress ZLIB::ZLIB)
target_include_directories(bench_compress PRIVATE ${CMAKE_SOURCE_DIR}/tests/compress)
