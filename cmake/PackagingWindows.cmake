# PackagingWindows.cmake - the Windows release package: one ZIP per architecture,
# velmar-<version>-win32.zip (x86) or -win64.zip (x64), holding everything the install rules
# put into the prefix:
#   bin/       Velmar.dll, Nalora.dll, velmar.exe (stripped, CPACK_STRIP_FILES)
#   lib/       Velmar.lib, Nalora.lib, their .def files, the CMake and pkg-config packages
#   include/   kivsdk.h, IVideoStreamParser.h
#   docs/      windows.md and the licence
# and, when the tool was built with FFmpeg's libraries (scripts/ffmpeg-windows.sh):
#   bin/       velmar-media.dll and FFmpeg's DLLs (avformat, avcodec, swscale, avutil) beside it
#   docs/ffmpeg/  FFmpeg's licence (LGPL 2.1), Debian's copyright file of the source package,
#                 and BUILD.txt: the source package's version and the exact configure line
# and, when velmar.exe has its catalogue commands (SQLite linked in, scripts/sqlite-windows.sh):
#   docs/sqlite/  SQLite's licence (public domain), Debian's copyright file and BUILD.txt
set(CPACK_GENERATOR ZIP)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_SYSTEM_NAME win32)
endif()
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})

# The module-definition files the DLLs and import libraries were made from, as this
# architecture reads them (cmake/windows/ImportLibrary.cmake writes them beside the libraries).
install(FILES ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/velmar.def ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/nalora.def
        DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/docs/windows.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT documentation)

if(TARGET velmar_media)
  get_target_property(velmar_ffmpeg_dlls velmar_media VELMAR_FFMPEG_DLLS)
  get_target_property(velmar_ffmpeg_notices velmar_media VELMAR_FFMPEG_NOTICES)
  install(TARGETS velmar_media LIBRARY DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  install(PROGRAMS ${velmar_ffmpeg_dlls} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  install(FILES ${velmar_ffmpeg_notices} DESTINATION ${CMAKE_INSTALL_DOCDIR}/ffmpeg COMPONENT tools)
endif()
if(VELMAR_TOOL_WITH_SQLITE AND VELMAR_SQLITE_PREFIX)
  file(GLOB velmar_sqlite_notices ${VELMAR_SQLITE_PREFIX}/share/velmar-sqlite/*)
  install(FILES ${velmar_sqlite_notices} DESTINATION ${CMAKE_INSTALL_DOCDIR}/sqlite COMPONENT tools)
endif()
