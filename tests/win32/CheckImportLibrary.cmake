# Checks an import library as a Microsoft-style linker reads it: every member that imports a
# function is in the short import format, the functions are exactly the DLL's exports, and no
# path of the build machine is written inside.
#   READOBJ, LIBRARY     llvm-readobj and the .lib
#   EXPORTS              file: the exact export names, one a line, any order
#   FORBIDDEN            folders that must not appear in the file (a list)
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${READOBJ} --coff-imports ${LIBRARY} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${READOBJ} --coff-imports ${LIBRARY} failed: ${result}")
endif()
string(REGEX MATCHALL "Format: COFF-import-file" short_members "${dump}")
# "__imp_" plus, on x86, the C prefix "_"; the stdcall suffix "@n" names the same export.
string(REGEX MATCHALL "Symbol: __imp__?[A-Za-z0-9_]+" imported "${dump}")
list(TRANSFORM imported REPLACE "^Symbol: __imp_" "")
if(ARCH_PREFIX)
  list(TRANSFORM imported REPLACE "^_" "")
endif()
list(SORT imported)

file(STRINGS ${EXPORTS} expected REGEX "[^ \t]")
list(SORT expected)
list(LENGTH expected expected_count)
list(LENGTH short_members short_count)

set(failures "")
if(NOT imported STREQUAL expected)
  string(APPEND failures "imports [${imported}], expected [${expected}]\n")
endif()
if(NOT short_count EQUAL expected_count)
  string(APPEND failures "${short_count} short import members, expected ${expected_count}\n")
endif()
file(STRINGS ${LIBRARY} texts)
foreach(folder IN LISTS FORBIDDEN)
  string(FIND "${texts}" "${folder}" at)
  if(NOT at EQUAL -1)
    string(APPEND failures "the build path ${folder} is written inside\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${LIBRARY}:\n${failures}")
endif()
message(STATUS "${LIBRARY}: ${short_count} short import members, no build path")
