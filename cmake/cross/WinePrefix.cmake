# Sets up and removes the Wine prefix in which a test run of the cross build executes.
#   cmake -DWINE=<wine> -DSTATE=<file> -DACTION=create|remove -P WinePrefix.cmake
# create: a fresh prefix in a new temporary folder (or the caller's WINEPREFIX, if set), booted
#         once here so that the tests, started in parallel, do not all initialise it at the same
#         time. STATE records the path and whether this script owns it.
# remove: stops the prefix's wine server and deletes the folder, if this script created it.
cmake_minimum_required(VERSION 3.25)

function(remove_owned_prefix)
  if(NOT EXISTS "${STATE}")
    return()
  endif()
  file(STRINGS "${STATE}" lines)
  list(LENGTH lines count)
  if(count GREATER_EQUAL 2)
    list(GET lines 0 prefix)
    list(GET lines 1 owner)
    if(owner STREQUAL "owned" AND IS_DIRECTORY "${prefix}")
      find_program(wineserver NAMES wineserver HINTS /usr/lib/wine /usr/lib/i386-linux-gnu/wine)
      if(wineserver)
        execute_process(COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${prefix} ${wineserver} -k
                        OUTPUT_QUIET ERROR_QUIET TIMEOUT 30)
      endif()
      file(REMOVE_RECURSE "${prefix}")
    endif()
  endif()
  file(REMOVE "${STATE}")
endfunction()

if(ACTION STREQUAL "remove")
  remove_owned_prefix()
  return()
endif()
if(NOT ACTION STREQUAL "create")
  message(FATAL_ERROR "WinePrefix.cmake: ACTION must be create or remove")
endif()

# A prefix left behind by an interrupted run goes first.
remove_owned_prefix()
if(DEFINED ENV{WINEPREFIX} AND NOT "$ENV{WINEPREFIX}" STREQUAL "")
  set(prefix "$ENV{WINEPREFIX}")
  set(owner "caller")
else()
  set(temp "/tmp")
  if(DEFINED ENV{TMPDIR} AND IS_DIRECTORY "$ENV{TMPDIR}")
    set(temp "$ENV{TMPDIR}")
  endif()
  string(RANDOM LENGTH 10 suffix)
  set(prefix "${temp}/velmar-wine-${suffix}")
  set(owner "owned")
  file(MAKE_DIRECTORY "${prefix}")
endif()
file(WRITE "${STATE}" "${prefix}\n${owner}\n")

# An owned prefix keeps its wine server and Wine's own services running until it is removed:
# otherwise every program started after a pause waits for them to start again, and a caller
# reading its output through a pipe waits until they stop (they hold the pipe's other end).
if(owner STREQUAL "owned")
  find_program(wineserver NAMES wineserver HINTS /usr/lib/wine /usr/lib/i386-linux-gnu/wine)
  if(wineserver)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${prefix} ${wineserver} -p
                    OUTPUT_FILE /dev/null ERROR_FILE /dev/null TIMEOUT 30)
  endif()
endif()
# The first start creates the prefix; the browser and .NET add-ons are not wanted for tests.
# Its output goes to a file: the services it starts inherit it and outlive it.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${prefix} WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml="
          ${WINE} wineboot --init
  RESULT_VARIABLE result OUTPUT_FILE ${prefix}/wineboot.log ERROR_FILE ${prefix}/wineboot.log TIMEOUT 240)
file(READ ${prefix}/wineboot.log output)
if(NOT result EQUAL 0)
  remove_owned_prefix()
  message(FATAL_ERROR "Wine could not set up the prefix ${prefix} (${result}):\n${output}")
endif()
message(STATUS "Wine prefix for this test run: ${prefix}")
