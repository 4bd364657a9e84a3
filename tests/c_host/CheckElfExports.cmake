# CheckElfExports.cmake - the dynamic symbols a shared library defines are exactly a list.
#
#   cmake -DNM=<nm> -DLIBRARY=<lib.so> -DEXPECTED=<file, one name a line> -P CheckElfExports.cmake
#
# Runs `nm -D --defined-only` on the library and fails, naming the differences, unless the
# defined names are the listed ones, no more and no fewer.
foreach(var NM LIBRARY EXPECTED)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "CheckElfExports: ${var} is not set")
  endif()
endforeach()

execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "CheckElfExports: ${NM} failed on ${LIBRARY}: ${errors}")
endif()

# Lines are "<address> <type> <name>"; a name may carry a version suffix after '@'.
string(REPLACE "\n" ";" lines "${output}")
set(defined)
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ @]+)")
    list(APPEND defined ${CMAKE_MATCH_1})
  endif()
endforeach()

file(STRINGS ${EXPECTED} expected)
list(TRANSFORM expected STRIP)
list(FILTER expected EXCLUDE REGEX "^$")

set(missing ${expected})
list(REMOVE_ITEM missing ${defined})
set(extra ${defined})
list(REMOVE_ITEM extra ${expected})
list(REMOVE_DUPLICATES defined)
list(LENGTH defined nDefined)
list(LENGTH expected nExpected)
if(missing OR extra OR NOT nDefined EQUAL nExpected)
  message(FATAL_ERROR "CheckElfExports: ${LIBRARY}\n  missing: ${missing}\n  not listed: ${extra}")
endif()
message(STATUS "${LIBRARY}: exactly the ${nExpected} listed exports")
