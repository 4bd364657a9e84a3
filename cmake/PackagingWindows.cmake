# PackagingWindows.cmake - the Windows release package: one ZIP per architecture,
# velmar-<version>-win32.zip (x86) or -win64.zip (x64), holding everything the install rules
# put into the prefix:
#   bin/       Velmar.dll, Nalora.dll, velmar.exe (stripped, CPACK_STRIP_FILES)
#   lib/       Velmar.lib, Nalora.lib, their .def files, the CMake and pkg-config packages
#   include/   kivsdk.h, IVideoStreamParser.h
#   docs/      windows.md and the licence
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
