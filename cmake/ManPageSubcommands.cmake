# ManPageSubcommands.cmake - writes a help2man include file: the NAME line, naming every
# subcommand the tool lists in its own --help, a SUBCOMMANDS section with the --help of each,
# verbatim, and the hand-written sections of SECTIONS (EXIT STATUS, JSON, EXAMPLES).
#
#   cmake -DTOOL=<velmar> -DSECTIONS=<file> -DOUTPUT=<file> -P ManPageSubcommands.cmake
execute_process(COMMAND ${TOOL} --help OUTPUT_VARIABLE help RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "ManPageSubcommands: ${TOOL} --help failed")
endif()
string(REGEX MATCH "Subcommands:\n(.*)" unused "${help}")
string(REGEX MATCHALL "\n  [a-z][a-z-]*" names "\n${CMAKE_MATCH_1}")
list(TRANSFORM names STRIP)
list(POP_BACK names lastName)
list(JOIN names ", " nameList)
string(REGEX MATCH "^velmar - ([^\n]*)" unused "${help}")
set(text "[NAME]\nvelmar \\- ${CMAKE_MATCH_1}: ${nameList} and ${lastName}\n\n")
list(APPEND names ${lastName})
string(APPEND text "[SUBCOMMANDS]\n")
foreach(name IN LISTS names)
  execute_process(COMMAND ${TOOL} ${name} --help OUTPUT_VARIABLE usage)
  # Verbatim roff: backslashes doubled, no line may start a request.
  string(REPLACE "\\" "\\e" usage "${usage}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" usage "${usage}")
  string(APPEND text ".SS ${name}\n.nf\n${usage}.fi\n")
endforeach()
file(READ ${SECTIONS} sections)
string(APPEND text "\n${sections}")
file(WRITE ${OUTPUT} "${text}")
