# ManPageSubcommands.cmake - writes a help2man include file with a SUBCOMMANDS section: the
# --help of every subcommand the tool lists in its own --help, verbatim.
#
#   cmake -DTOOL=<velmar> -DOUTPUT=<file> -P ManPageSubcommands.cmake
execute_process(COMMAND ${TOOL} --help OUTPUT_VARIABLE help RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "ManPageSubcommands: ${TOOL} --help failed")
endif()
string(REGEX MATCH "Subcommands:\n(.*)" unused "${help}")
string(REGEX MATCHALL "\n  [a-z][a-z-]*" names "\n${CMAKE_MATCH_1}")
set(text "[SUBCOMMANDS]\n")
foreach(name IN LISTS names)
  string(STRIP "${name}" name)
  execute_process(COMMAND ${TOOL} ${name} --help OUTPUT_VARIABLE usage)
  # Verbatim roff: backslashes doubled, no line may start a request.
  string(REPLACE "\\" "\\e" usage "${usage}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" usage "${usage}")
  string(APPEND text ".SS ${name}\n.nf\n${usage}.fi\n")
endforeach()
file(WRITE ${OUTPUT} "${text}")
