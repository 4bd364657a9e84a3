# Makes the Windows ZIP package of this build, unpacks it, checks its contents, then builds the
# C host of docs/windows.md as the package ships it, from the unpacked files alone, and runs
# it on a recording under Wine.
#   CPACK, CONFIG          cpack and the build's CPackConfig.cmake
#   WORK                   a scratch folder
#   CC, OBJDUMP, EMULATOR  the cross C compiler, objdump and the wrapper that starts Windows programs
#   EXTRACT                tests/fixtures/ExtractCodeBlock.cmake
#   SAMPLE, EXPECTED       the recording and the lines the host prints for it, joined by "|"
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command} answered ${result}:\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/unpacked)
run(${CPACK} -G ZIP --config ${CONFIG} -B ${WORK}/packages)
file(GLOB packages ${WORK}/packages/*.zip)
list(LENGTH packages count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one ZIP package, found [${packages}]")
endif()
get_filename_component(name ${packages} NAME_WLE)
if(NOT name MATCHES "^velmar-[0-9]+\\.[0-9]+\\.[0-9]+-win(32|64)$")
  message(FATAL_ERROR "unexpected package name ${name}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${packages} WORKING_DIRECTORY ${WORK}/unpacked RESULT_VARIABLE result)
set(root ${WORK}/unpacked/${name})

set(missing "")
foreach(file IN ITEMS bin/Velmar.dll bin/Nalora.dll bin/velmar.exe lib/Velmar.lib lib/Nalora.lib lib/velmar.def
                      lib/nalora.def include/kivsdk.h include/IVideoStreamParser.h docs/windows.md docs/LICENSE)
  if(NOT EXISTS ${root}/${file})
    string(APPEND missing " ${file}")
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "${name} lacks:${missing}")
endif()
foreach(file IN ITEMS bin/Velmar.dll bin/Nalora.dll bin/velmar.exe)
  run(${OBJDUMP} -h ${root}/${file})
  if(output MATCHES "\\.debug_")
    message(FATAL_ERROR "${file} is not stripped:\n${output}")
  endif()
endforeach()

# The host of the document, against the package only; Velmar.dll and Nalora.dll are in bin/.
execute_process(COMMAND ${CMAKE_COMMAND} -DDOC=${root}/docs/windows.md -DLANG=c "-DFIRST=/* host.c"
                        -DOUT=${WORK}/host.c -P ${EXTRACT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "no C host in the package's docs/windows.md")
endif()
run(${CC} -std=c11 -Wall -Wextra -Werror -I ${root}/include ${WORK}/host.c ${root}/lib/Velmar.lib -o ${root}/bin/host.exe)
run(${EMULATOR} ${root}/bin/host.exe ${SAMPLE})
string(REPLACE "\r" "" output "${output}")
string(REPLACE "|" "\n" expected "${EXPECTED}\n")
if(NOT output STREQUAL expected)
  message(FATAL_ERROR "the C host printed:\n${output}\nexpected:\n${expected}")
endif()
file(REMOVE_RECURSE ${WORK})
message(STATUS "${name}: contents complete, the C host of docs/windows.md built and ran against it")
