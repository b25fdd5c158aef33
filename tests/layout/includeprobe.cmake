# cmake -DCOMPILER=c++ -DINCLUDES=dir|dir... -DHEADER=folder/name.h -DEXPECT=hidden|seen -DWORK=dir -P includeprobe.cmake
# Preprocesses a file that includes HEADER with the include path INCLUDES; fails unless HEADER is found (seen) or
# reported missing (hidden) as EXPECT says.
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/probe.cpp" "#include \"${HEADER}\"\n")
string(REPLACE "|" ";" dirs "${INCLUDES}")
set(flags)
foreach(d ${dirs})
  list(APPEND flags "-I${d}")
endforeach()
execute_process(COMMAND "${COMPILER}" -std=c++20 -E ${flags} "${WORK}/probe.cpp"
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
# GCC's and Clang's words for a header not found.
string(FIND "${err}" "${HEADER}: No such file or directory" gcc)
string(FIND "${err}" "'${HEADER}' file not found" clang)
if(EXPECT STREQUAL "hidden" AND gcc EQUAL -1 AND clang EQUAL -1)
  message(FATAL_ERROR "${HEADER} is visible with ${INCLUDES}")
elseif(EXPECT STREQUAL "seen" AND NOT rc EQUAL 0)
  message(FATAL_ERROR "${HEADER} is not found with ${INCLUDES}:\n${err}")
endif()
message("${HEADER}: ${EXPECT}")
