# velmar.exe works with recordings whose names lie outside every legacy ANSI code page: its
# manifest makes UTF-8 the process's code page, so a name given on the command line reaches
# KivSDK_OpenFile and the tool's own file queries unchanged (Wine honours the manifest as
# Windows 10 1903 and later do). A stream is extracted to such a name, wrapped into a new
# recording under another, which is then verified and described.
#   EMULATOR, TOOL, SAMPLE, FOLDER   the wrapper that starts Windows programs, velmar.exe, the
#                                    recording to copy and a scratch folder
cmake_minimum_required(VERSION 3.25)

function(velmar)
  execute_process(COMMAND ${EMULATOR} ${TOOL} ${ARGN} OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "velmar ${command} answered ${result}:\n${output}${errors}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

set(recording "${FOLDER}/録画-δοκιμή.vds")
set(stream "${FOLDER}/流れ-ροή.h264")
set(created "${FOLDER}/新しい-νέο.vds")
file(REMOVE_RECURSE ${FOLDER})
file(MAKE_DIRECTORY ${FOLDER})
file(COPY_FILE ${SAMPLE} "${recording}")
file(SIZE ${SAMPLE} sample_size)

velmar(info --json "${recording}")
string(JSON frames GET "${output}" files 0 frames)
string(JSON size GET "${output}" files 0 file_size)
string(JSON file GET "${output}" files 0 file)
if(NOT frames EQUAL 250 OR NOT size EQUAL sample_size OR NOT file MATCHES "録画-δοκιμή.vds$")
  message(FATAL_ERROR "velmar info: ${frames} frames, ${size} bytes, file \"${file}\":\n${output}")
endif()
velmar(extract "${recording}" -o "${stream}")
velmar(create "${stream}" -o "${created}" --fps 25)
velmar(verify "${created}")
if(NOT output MATCHES "clean \\(250 frames")
  message(FATAL_ERROR "velmar verify on the created recording:\n${output}")
endif()
file(REMOVE_RECURSE ${FOLDER})
message(STATUS "names outside the code page: info, extract, create and verify work")
