# FfmpegPrefix.cmake - FFmpeg's libraries cross-built for this Windows architecture by
# scripts/ffmpeg-windows.sh, found in the prefix VELMAR_FFMPEG_PREFIX. Defines, when all four
# libraries are there:
#   velmar_ffmpeg_windows    an interface target: the headers and the import libraries
#   VELMAR_FFMPEG_DLLS       the DLLs that go beside velmar-media.dll
#   VELMAR_FFMPEG_NOTICES    the licence and the build's record (source version, configure line)
#   VELMAR_FFMPEG_VERSION    libavformat's version, from its header
set(VELMAR_FFMPEG_DLLS "")
set(VELMAR_FFMPEG_NOTICES "")
set(VELMAR_FFMPEG_VERSION "")
if(NOT VELMAR_FFMPEG_PREFIX)
  return()
endif()

set(velmar_ffmpeg_libraries "")
foreach(library IN ITEMS avformat avcodec swscale avutil)
  # Looked up afresh at every configure, so another prefix takes effect at once.
  unset(import)
  find_library(import NAMES lib${library}.dll.a ${library}
               PATHS ${VELMAR_FFMPEG_PREFIX}/lib NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH NO_CACHE)
  file(GLOB dll ${VELMAR_FFMPEG_PREFIX}/bin/${library}-*.dll)
  if(NOT import OR NOT dll)
    message(WARNING "VELMAR_FFMPEG_PREFIX ${VELMAR_FFMPEG_PREFIX} has no ${library} DLL and import library")
    set(VELMAR_FFMPEG_DLLS "")
    return()
  endif()
  list(APPEND velmar_ffmpeg_libraries ${import})
  list(APPEND VELMAR_FFMPEG_DLLS ${dll})
endforeach()

# The prefix is of this architecture: its DLLs' machine is the compiler's.
execute_process(COMMAND ${CMAKE_OBJDUMP} -f ${VELMAR_FFMPEG_DLLS} OUTPUT_VARIABLE velmar_ffmpeg_headers ERROR_QUIET)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(velmar_ffmpeg_machine "pei-x86-64")
else()
  set(velmar_ffmpeg_machine "pei-i386")
endif()
string(REGEX MATCHALL "file format [a-z0-9-]+" velmar_ffmpeg_formats "${velmar_ffmpeg_headers}")
list(REMOVE_DUPLICATES velmar_ffmpeg_formats)
if(NOT velmar_ffmpeg_formats STREQUAL "file format ${velmar_ffmpeg_machine}")
  message(FATAL_ERROR "VELMAR_FFMPEG_PREFIX ${VELMAR_FFMPEG_PREFIX} holds DLLs of another architecture "
                      "(${velmar_ffmpeg_formats}; this build needs ${velmar_ffmpeg_machine})")
endif()

add_library(velmar_ffmpeg_windows INTERFACE)
target_include_directories(velmar_ffmpeg_windows SYSTEM INTERFACE ${VELMAR_FFMPEG_PREFIX}/include)
target_link_libraries(velmar_ffmpeg_windows INTERFACE ${velmar_ffmpeg_libraries})

file(GLOB VELMAR_FFMPEG_NOTICES ${VELMAR_FFMPEG_PREFIX}/share/velmar-ffmpeg/*)
file(STRINGS ${VELMAR_FFMPEG_PREFIX}/include/libavformat/version_major.h major REGEX "define LIBAVFORMAT_VERSION_MAJOR")
file(STRINGS ${VELMAR_FFMPEG_PREFIX}/include/libavformat/version.h minor REGEX "define LIBAVFORMAT_VERSION_(MINOR|MICRO)")
string(REGEX MATCHALL "[0-9]+" numbers "${major};${minor}")
list(JOIN numbers "." VELMAR_FFMPEG_VERSION)
