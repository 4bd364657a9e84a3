# velmar.exe opens a recording whose name lies outside every legacy ANSI code page: its
# manifest makes UTF-8 the process's code page, so the name given on the command line reaches
# KivSDK_OpenFile unchanged (Wine honours the manifest as Windows 10 1903 and later do).
#   EMULATOR, TOOL, SAMPLE, FOLDER   the wrapper that starts Windows programs, velmar.exe, the
#                                    recording to copy and a scratch folder
cmake_minimum_required(VERSION 3.25)

set(name "録画-δοκιμή.vds")
file(REMOVE_RECURSE ${FOLDER})
file(MAKE_DIRECTORY ${FOLDER})
file(COPY_FILE ${SAMPLE} "${FOLDER}/${name}")
execute_process(COMMAND ${EMULATOR} ${TOOL} info --json "${FOLDER}/${name}"
                OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result)
file(REMOVE_RECURSE ${FOLDER})
if(NOT result EQUAL 0)
  message(FATAL_ERROR "velmar info on ${name} answered ${result}:\n${output}${errors}")
endif()
string(JSON frames GET "${output}" files 0 frames)
string(JSON file GET "${output}" files 0 file)
if(NOT frames EQUAL 250 OR NOT file MATCHES "${name}$")
  message(FATAL_ERROR "velmar info on ${name}: ${frames} frames, file \"${file}\":\n${output}")
endif()
message(STATUS "${name}: ${frames} frames")
