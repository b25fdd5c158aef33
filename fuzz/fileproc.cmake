# fuzz_fileproc: arbitrary stored names (UTF-16 from the input bytes) through the mapping to a restored path; the
# result must always be a relative path that stays below the destination folder.
vltra_add_fuzzer(fuzz_fileproc SOURCES ${CMAKE_CURRENT_LIST_DIR}/fileproc_fuzz.cpp LIBS vltra_fileproc)
