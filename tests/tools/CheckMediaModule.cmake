# The velmar program and its module of FFmpeg code: the reading commands never load the module
# (nor FFmpeg's libraries), and a program without its module, or with a file that is not its
# module, refuses the footage commands with the cause and runs the others as ever.
#   cmake -DTOOL=<velmar> -DMODULE=<velmar-media.so> -DOTHER_LIBRARY=<a shared library>
#         -DSAMPLE=<recording> -DWORK=<scratch dir> -P CheckMediaModule.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# run(<expected exit> <what the output must hold, or ""> <program> <arguments>...)
function(run expected pattern)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 60)
  string(REPLACE ";" " " shown "${ARGN}")
  if(NOT result STREQUAL expected)
    message(SEND_ERROR "${shown}: exit ${result}, not ${expected}\n${errors}")
  elseif(pattern AND NOT "${output}${errors}" MATCHES "${pattern}")
    message(SEND_ERROR "${shown}: no \"${pattern}\" in\n${output}${errors}")
  endif()
  set(last_errors "${errors}" PARENT_SCOPE)
endfunction()

# The loader's trace names every library and module the program loads.
foreach(command "info" "frames" "verify" "recover;-o;${WORK}/recovered.vds")
  list(POP_FRONT command verb)
  run(0 "" ${CMAKE_COMMAND} -E env LD_DEBUG=files ${TOOL} ${verb} ${SAMPLE} ${command})
  if(last_errors MATCHES "velmar-media|libavcodec|libavformat")
    message(SEND_ERROR "velmar ${verb} loads the media module or FFmpeg's libraries")
  endif()
endforeach()
run(0 "" ${CMAKE_COMMAND} -E env LD_DEBUG=files ${TOOL} snapshot ${SAMPLE} --frame 3 -o ${WORK}/snap.png)
if(NOT last_errors MATCHES "velmar-media")
  message(SEND_ERROR "velmar snapshot does not load the media module beside it")
endif()

# A copy of the program in a folder of its own (it finds the SDK by its build-tree RUNPATH).
set(alone ${WORK}/alone)
file(MAKE_DIRECTORY ${alone})
file(COPY ${TOOL} DESTINATION ${alone})
get_filename_component(name ${TOOL} NAME)
set(copy ${alone}/${name})
run(0 "640x360" ${copy} info ${SAMPLE})
run(1 "velmar snapshot is not available: the module of FFmpeg code, velmar-media.so, is not installed"
    ${copy} snapshot ${SAMPLE} --frame 3 -o ${WORK}/alone.png)
run(1 "writing mp4 files is not available: the module of FFmpeg code" ${copy} extract ${SAMPLE} -o ${WORK}/alone.mp4)
# verify's 1 means problems found: a check it cannot make is 2, as for a file it cannot open.
run(2 "velmar verify --decode is not available: the module of FFmpeg code, velmar-media.so, is not installed"
    ${copy} verify --decode ${SAMPLE})
if(EXISTS ${WORK}/alone.mp4)
  message(SEND_ERROR "extract without the module left ${WORK}/alone.mp4 behind")
endif()

# Not a module of velmar's, and not a library at all.
file(COPY_FILE ${OTHER_LIBRARY} ${alone}/velmar-media.so)
run(1 "velmar sheet is not available: .*velmar-media.so is not velmar's module of FFmpeg code"
    ${copy} sheet ${SAMPLE} -o ${WORK}/alone.jpg)
file(WRITE ${alone}/velmar-media.so "not a shared object")
run(1 "velmar snapshot is not available: the module of FFmpeg code .*velmar-media.so cannot be loaded"
    ${copy} snapshot ${SAMPLE} --frame 3 -o ${WORK}/alone.png)
run(0 "clean" ${copy} verify ${SAMPLE})
run(2 "velmar verify --decode is not available: the module of FFmpeg code .*velmar-media.so cannot be loaded"
    ${copy} verify --decode ${SAMPLE})

# The real module beside the copy works as beside the original.
file(COPY_FILE ${MODULE} ${alone}/velmar-media.so)
run(0 "sheet of 5 pictures" ${copy} sheet ${SAMPLE} -o ${WORK}/alone.jpg --every 2)
run(0 "clean \\(250 frames, 250 records, 250 pictures decoded\\)" ${copy} verify --decode ${SAMPLE})
