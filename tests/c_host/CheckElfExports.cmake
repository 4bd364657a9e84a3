# CheckElfExports.cmake - the dynamic symbols a shared library defines are exactly a list, each
# in the library's version node.
#
#   cmake -DNM=<nm> -DLIBRARY=<lib.so> -DEXPECTED=<file, one name a line> -DVERSION=<node>
#         -P CheckElfExports.cmake
#
# Runs `nm -D --defined-only` on the library and fails, naming the differences, unless the
# defined names are the listed ones, no more and no fewer, each the default version VERSION.
foreach(var NM LIBRARY EXPECTED VERSION)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "CheckElfExports: ${var} is not set")
  endif()
endforeach()

execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "CheckElfExports: ${NM} failed on ${LIBRARY}: ${errors}")
endif()

# Lines are "<address> <type> <name>[@@<version>]"; the version node itself is an absolute
# symbol (type A) of its own name.
string(REPLACE "\n" ";" lines "${output}")
set(defined)
set(unversioned)
set(nodeDefined FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *A ${VERSION}(@@${VERSION})?$")
    set(nodeDefined TRUE)
  elseif(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ @]+)(@@?[^ ]*)?$")
    list(APPEND defined ${CMAKE_MATCH_1})
    if(NOT CMAKE_MATCH_2 STREQUAL "@@${VERSION}")
      list(APPEND unversioned "${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
    endif()
  endif()
endforeach()
if(NOT nodeDefined OR unversioned)
  message(FATAL_ERROR "CheckElfExports: ${LIBRARY}: the version node ${VERSION} "
                      "(defined: ${nodeDefined}); not in it: ${unversioned}")
endif()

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
message(STATUS "${LIBRARY}: exactly the ${nExpected} listed exports, in ${VERSION}")
