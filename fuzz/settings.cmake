vltra_add_fuzzer(fuzz_settings SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_ini.cpp LIBS vltra_settings)
