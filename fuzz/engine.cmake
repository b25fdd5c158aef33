# fuzz_engine: arbitrary files through CryptFile_Open or CryptFile_OpenEx and CryptFile_Read with the engine's toy test
# driver, and their extension areas through the parser.
set(FUZZ_ENGINE_DRIVER_DIR ${VLTRA_FUZZ_DIR}/drivers)
add_library(fuzz_engine_toy MODULE ${CMAKE_SOURCE_DIR}/tests/engine/toydriver.c)
target_include_directories(fuzz_engine_toy PRIVATE ${CMAKE_SOURCE_DIR}/include)
set_target_properties(fuzz_engine_toy PROPERTIES PREFIX "" SUFFIX ".zph" OUTPUT_NAME toy
                      LIBRARY_OUTPUT_DIRECTORY ${FUZZ_ENGINE_DRIVER_DIR} C_VISIBILITY_PRESET hidden)
vltra_add_fuzzer(fuzz_engine SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_fuzz.cpp LIBS vltra_engine)
target_compile_definitions(fuzz_engine PRIVATE FUZZ_TOY_DRIVER="${FUZZ_ENGINE_DRIVER_DIR}/toy.zph")
add_dependencies(fuzz_engine fuzz_engine_toy)
