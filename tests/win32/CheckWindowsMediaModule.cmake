# velmar.exe and velmar-media.dll: a copy of the program in a folder of its own refuses the
# footage commands with the cause (no module, a DLL that is not the module, a file that is not
# a DLL, the module without FFmpeg's DLLs) and runs the other commands as ever; with the module
# and FFmpeg's DLLs beside it, they work.
#   EMULATOR, TOOL, MODULE   the wrapper that starts Windows programs, velmar.exe, velmar-media.dll
#   LIBRARIES                Velmar.dll and Nalora.dll, joined by "|" (FFmpeg's DLLs are found beside MODULE)
#   SAMPLE, WORK             a recording and a scratch folder
cmake_minimum_required(VERSION 3.25)

string(REPLACE "|" ";" LIBRARIES "${LIBRARIES}")
get_filename_component(module_folder ${MODULE} DIRECTORY)
file(GLOB ffmpeg_dlls ${module_folder}/avformat-*.dll ${module_folder}/avcodec-*.dll ${module_folder}/swscale-*.dll
                      ${module_folder}/avutil-*.dll)
file(REMOVE_RECURSE ${WORK})
set(alone ${WORK}/alone)
file(MAKE_DIRECTORY ${alone})
file(COPY ${TOOL} ${LIBRARIES} DESTINATION ${alone})
get_filename_component(name ${TOOL} NAME)
set(copy ${alone}/${name})

# run(<expected exit> <what the output must hold> <arguments of velmar.exe>...)
function(run expected pattern)
  execute_process(COMMAND ${EMULATOR} ${copy} ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output
                  ERROR_VARIABLE errors TIMEOUT 120)
  string(REPLACE ";" " " shown "${ARGN}")
  if(NOT result STREQUAL expected)
    message(SEND_ERROR "velmar.exe ${shown}: exit ${result}, not ${expected}\n${output}${errors}")
  elseif(NOT "${output}${errors}" MATCHES "${pattern}")
    message(SEND_ERROR "velmar.exe ${shown}: no \"${pattern}\" in\n${output}${errors}")
  endif()
endfunction()

run(0 "640x360" info ${SAMPLE})
run(1 "velmar snapshot is not available: the module of FFmpeg code, velmar-media.dll, is not installed"
    snapshot ${SAMPLE} --frame 3 -o ${WORK}/alone.png)
run(1 "writing mp4 files is not available: the module of FFmpeg code" extract ${SAMPLE} -o ${WORK}/alone.mp4)
if(EXISTS ${WORK}/alone.mp4)
  message(SEND_ERROR "extract without the module left ${WORK}/alone.mp4 behind")
endif()

list(GET LIBRARIES 0 other)
file(COPY_FILE ${other} ${alone}/velmar-media.dll)
run(1 "velmar sheet is not available: .*velmar-media.dll is not velmar's module of FFmpeg code"
    sheet ${SAMPLE} -o ${WORK}/alone.jpg)
file(WRITE ${alone}/velmar-media.dll "not a DLL")
run(1 "velmar snapshot is not available: the module of FFmpeg code .*velmar-media.dll cannot be loaded: .*error 193.*needs a (32|64)-bit"
    snapshot ${SAMPLE} --frame 3 -o ${WORK}/alone.png)
file(COPY_FILE ${MODULE} ${alone}/velmar-media.dll)
run(1 "cannot be loaded: .*error 126.*FFmpeg's DLLs .* belong in the same folder"
    snapshot ${SAMPLE} --frame 3 -o ${WORK}/alone.png)
run(0 "clean" verify ${SAMPLE})

file(COPY ${ffmpeg_dlls} DESTINATION ${alone})
run(0 "sheet of 5 pictures" sheet ${SAMPLE} -o ${WORK}/alone.jpg --every 2)
file(REMOVE_RECURSE ${WORK})
