# CheckHeaderModes.cmake - one compiler builds HeaderModes.c in every language mode it knows,
# with -pedantic -Wall -Wextra -Werror and the headers found with -I (warnings from an -isystem
# folder would be hidden).
#
#   cmake -DCOMPILER=<cc or c++> -DLANGUAGE=C|CXX -DSOURCE=<HeaderModes.c> -DINCLUDES=<dir;dir>
#         -DWORK=<dir> -P CheckHeaderModes.cmake
#
# A mode the compiler does not know is reported and skipped; every other mode must compile.
foreach(var COMPILER LANGUAGE SOURCE INCLUDES WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "CheckHeaderModes: ${var} is not set")
  endif()
endforeach()

if(LANGUAGE STREQUAL "C")
  set(modes c89 c99 c11 c17 c2x)
  set(language c)
else()
  set(modes c++98 c++11 c++14 c++17 c++20 c++2b)
  set(language c++)
endif()
set(includeFlags)
foreach(dir IN LISTS INCLUDES)
  list(APPEND includeFlags -I${dir})
endforeach()
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/empty.${language} "")

set(failed)
set(compiled)
foreach(mode IN LISTS modes)
  execute_process(COMMAND ${COMPILER} -std=${mode} -x ${language} -fsyntax-only ${WORK}/empty.${language}
                  RESULT_VARIABLE unknown OUTPUT_QUIET ERROR_QUIET)
  if(unknown)
    message(STATUS "${COMPILER}: -std=${mode} not known, skipped")
    continue()
  endif()
  execute_process(COMMAND ${COMPILER} -std=${mode} -pedantic -Wall -Wextra -Werror ${includeFlags}
                          -x ${language} -c ${SOURCE} -o ${WORK}/${mode}.o
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(result)
    list(APPEND failed ${mode})
    message(STATUS "${COMPILER} -std=${mode}: FAILED\n${output}")
  else()
    list(APPEND compiled ${mode})
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "CheckHeaderModes: ${COMPILER} rejects the headers in: ${failed}")
endif()
if(NOT compiled)
  message(FATAL_ERROR "CheckHeaderModes: ${COMPILER} knows none of the modes ${modes}")
endif()
message(STATUS "${COMPILER}: clean in ${compiled}")
