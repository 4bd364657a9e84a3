# Makes the Windows ZIP package of this build, unpacks it, checks its contents, then builds the
# C host of docs/windows.md as the package ships it, from the unpacked files alone, and runs
# it on a recording under Wine.
#   CPACK, CONFIG          cpack and the build's CPackConfig.cmake
#   WORK                   a scratch folder
#   CC, OBJDUMP, EMULATOR  the cross C compiler, objdump and the wrapper that starts Windows programs
#   EXTRACT                tests/fixtures/ExtractCodeBlock.cmake
#   SAMPLE, EXPECTED       the recording and the lines the host prints for it, joined by "|"
#   MEDIA                  ON when velmar.exe has its footage commands: the package then holds
#                          velmar-media.dll, FFmpeg's DLLs and their notices, and velmar.exe
#                          extracts to MP4 and takes a snapshot from the unpacked folder alone
#   SQLITE                 ON when velmar.exe has SQLite linked in: the package then holds its notices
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
set(binaries bin/Velmar.dll bin/Nalora.dll bin/velmar.exe)
if(MEDIA)
  foreach(pattern IN ITEMS bin/velmar-media.dll bin/avformat-*.dll bin/avcodec-*.dll bin/swscale-*.dll bin/avutil-*.dll
                           docs/ffmpeg/COPYING.LGPLv2.1 docs/ffmpeg/BUILD.txt)
    file(GLOB found RELATIVE ${root} ${root}/${pattern})
    if(NOT found)
      message(FATAL_ERROR "${name} lacks ${pattern}")
    endif()
    if(found MATCHES "[.]dll$")
      list(APPEND binaries ${found})
    endif()
  endforeach()
  file(READ ${root}/docs/ffmpeg/BUILD.txt build_record)
  if(NOT build_record MATCHES "Debian's source package ffmpeg [0-9]" OR NOT build_record MATCHES "\nconfigure [^\n]*--enable-shared"
     OR build_record MATCHES "--enable-(gpl|nonfree)")
    message(FATAL_ERROR "docs/ffmpeg/BUILD.txt does not give an LGPL configure line and the source version:\n${build_record}")
  endif()
endif()
if(SQLITE)
  if(NOT EXISTS ${root}/docs/sqlite/BUILD.txt)
    message(FATAL_ERROR "${name} lacks docs/sqlite/BUILD.txt")
  endif()
  file(READ ${root}/docs/sqlite/BUILD.txt build_record)
  if(NOT build_record MATCHES "Debian's source package sqlite3 [0-9]" OR NOT build_record MATCHES "-DSQLITE_ENABLE_FTS5")
    message(FATAL_ERROR "docs/sqlite/BUILD.txt does not give the source version and FTS5:\n${build_record}")
  endif()
endif()
foreach(file IN LISTS binaries)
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

# The footage commands from the unpacked folder, which holds nothing but the package.
if(MEDIA)
  run(${EMULATOR} ${root}/bin/velmar.exe extract ${SAMPLE} -o ${WORK}/clip.mp4)
  run(${EMULATOR} ${root}/bin/velmar.exe snapshot ${SAMPLE} --frame 50 -o ${WORK}/snap.png)
  foreach(file IN ITEMS clip.mp4 snap.png)
    file(READ ${WORK}/${file} head LIMIT 8 HEX)
    if(NOT head MATCHES "^(........66747970|89504e470d0a1a0a)")
      message(FATAL_ERROR "velmar.exe from the package wrote ${file} that is not an MP4 or PNG file (${head})")
    endif()
  endforeach()
endif()
# The catalogue from the unpacked folder: SQLite is inside velmar.exe.
if(SQLITE)
  file(MAKE_DIRECTORY ${WORK}/export/cam)
  file(COPY ${SAMPLE} DESTINATION ${WORK}/export/cam)
  run(${EMULATOR} ${root}/bin/velmar.exe catalog build ${WORK}/export)
  run(${EMULATOR} ${root}/bin/velmar.exe catalog find ${WORK}/export.catalog.sqlite --at "2024-03-01 08:00:05")
  if(NOT output MATCHES "^cam: cam/sample.vds frame [0-9]+")
    message(FATAL_ERROR "velmar.exe from the package found in its catalogue:\n${output}")
  endif()
endif()
file(REMOVE_RECURSE ${WORK})
message(STATUS "${name}: contents complete, the C host of docs/windows.md built and ran against it")
