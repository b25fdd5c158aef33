# Directory search against find(1); the encryption comparison with openssl is bench/jobs.sh.
vltra_add_bench(bench_jobs SOURCES ${CMAKE_CURRENT_LIST_DIR}/jobs_search.cpp LIBS vltra_jobs)
