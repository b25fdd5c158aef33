# Directory search against find(1); the encryption of many files against its peers is bench/jobs.sh, which makes its
# trees with maketree.
vltra_add_bench(bench_jobs SOURCES ${CMAKE_CURRENT_LIST_DIR}/jobs_search.cpp LIBS vltra_jobs)
add_executable(maketree ${CMAKE_CURRENT_LIST_DIR}/maketree.cpp)
set_target_properties(maketree PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VLTRA_BENCH_DIR}/tools)
