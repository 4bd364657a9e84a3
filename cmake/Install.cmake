# Install.cmake - what `cmake --install` puts into a prefix, and the CMake and pkg-config
# packages that let hosts find it. Every installed path is relative to the prefix, so the same
# tree installs into any prefix given at install time.
#   runtime       the two shared libraries (on Windows the DLLs, in bin)
#   development   the headers, the link-time names, the CMake package, the pkg-config files
#   tools         the velmar program, its module of FFmpeg code, its man page, its bash completion
#                 and the JSON Schemas of its documents
include(CMakePackageConfigHelpers)

set(VELMAR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Velmar)

# Installed programs find the libraries relative to themselves, in whatever prefix they were
# installed, and never in the build tree.
if(NOT WIN32)
  file(RELATIVE_PATH binToLib "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_LIBDIR}")
  set_target_properties(velmar PROPERTIES INSTALL_RPATH "$ORIGIN")
  if(TARGET velmar_tool)
    set_target_properties(velmar_tool PROPERTIES INSTALL_RPATH "$ORIGIN/${binToLib}")
  endif()
  if(TARGET velmar_media)
    set_target_properties(velmar_media PROPERTIES INSTALL_RPATH "")   # links only system libraries
  endif()
endif()

# The headers live in a folder of their own (include/velmar); hosts get both it and include, so
# `#include <kivsdk.h>` and `#include <velmar/kivsdk.h>` both work. The Windows package keeps
# them in its own include folder.
if(WIN32)
  set(VELMAR_HEADER_DIR ${CMAKE_INSTALL_INCLUDEDIR})
else()
  set(VELMAR_HEADER_DIR ${CMAKE_INSTALL_INCLUDEDIR}/velmar)
endif()

set_target_properties(velmar PROPERTIES EXPORT_NAME velmar)
set_target_properties(nalora PROPERTIES EXPORT_NAME nalora)
install(TARGETS velmar nalora EXPORT VelmarTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  INCLUDES DESTINATION ${VELMAR_HEADER_DIR})   # beside the targets' own include folder
install(FILES ${PROJECT_SOURCE_DIR}/include/kivsdk.h ${PROJECT_SOURCE_DIR}/parser/IVideoStreamParser.h
        DESTINATION ${VELMAR_HEADER_DIR} COMPONENT development)

# find_package(Velmar 1.0 CONFIG): Velmar::velmar and Velmar::nalora.
install(EXPORT VelmarTargets NAMESPACE Velmar:: DESTINATION ${VELMAR_CMAKE_DIR} COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/VelmarConfig.cmake.in
  ${PROJECT_BINARY_DIR}/VelmarConfig.cmake INSTALL_DESTINATION ${VELMAR_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VelmarConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VelmarConfig.cmake ${PROJECT_BINARY_DIR}/VelmarConfigVersion.cmake
        DESTINATION ${VELMAR_CMAKE_DIR} COMPONENT development)

# pkg-config: velmar.pc and nalora.pc, from one template. The prefix is found from the file's
# own place, so an installed tree can be moved.
set(VELMAR_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH pcToPrefix "${CMAKE_INSTALL_PREFIX}/${VELMAR_PKGCONFIG_DIR}" "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "/$" "" pcToPrefix "${pcToPrefix}")
set(PC_CFLAGS "-I\${includedir}")
if(NOT VELMAR_HEADER_DIR STREQUAL CMAKE_INSTALL_INCLUDEDIR)
  file(RELATIVE_PATH headerSubdir "/${CMAKE_INSTALL_INCLUDEDIR}" "/${VELMAR_HEADER_DIR}")
  string(PREPEND PC_CFLAGS "-I\${includedir}/${headerSubdir} ")
endif()
foreach(entry IN ITEMS "velmar|Velmar|${PROJECT_DESCRIPTION}|Requires.private: nalora"
                       "nalora|Nalora|H.264 parser of the Velmar SDK|")
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 PC_LIBRARY)
  list(GET fields 1 PC_NAME)
  list(GET fields 2 PC_DESCRIPTION)
  list(GET fields 3 PC_REQUIRES)
  get_target_property(PC_LINK_NAME ${PC_LIBRARY} OUTPUT_NAME)
  if(NOT PC_LINK_NAME)
    set(PC_LINK_NAME ${PC_LIBRARY})
  endif()
  configure_file(${CMAKE_CURRENT_LIST_DIR}/velmar-library.pc.in ${PROJECT_BINARY_DIR}/${PC_LIBRARY}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${PC_LIBRARY}.pc DESTINATION ${VELMAR_PKGCONFIG_DIR} COMPONENT development)
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT documentation)

if(TARGET velmar_tool)
  install(TARGETS velmar_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  if(TARGET velmar_media AND NOT WIN32)
    # The tool's module of FFmpeg code, where the program looks for it (relative to itself);
    # on Windows beside the program, with FFmpeg's DLLs (PackagingWindows.cmake).
    install(TARGETS velmar_media LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/velmar COMPONENT tools)
  endif()
  if(NOT WIN32)
    # The JSON Schemas of the tool's documents, in the documentation folder of velmar-tools.
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/schema DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/velmar-tools
            COMPONENT tools FILES_MATCHING PATTERN "*.json")
    install(FILES ${PROJECT_SOURCE_DIR}/tools/velmar/completion/velmar.bash RENAME velmar
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT tools)
    # The man page is the tool's own --help, so it cannot drift from the program; installed
    # compressed, as man pages are.
    find_program(HELP2MAN_EXECUTABLE help2man)
    find_program(GZIP_EXECUTABLE gzip)
    if(HELP2MAN_EXECUTABLE AND GZIP_EXECUTABLE AND NOT CMAKE_CROSSCOMPILING)
      set(manPage ${PROJECT_BINARY_DIR}/velmar.1)
      add_custom_command(OUTPUT ${manPage}.gz
        COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:velmar_tool> -DOUTPUT=${manPage}.subcommands
                -DSECTIONS=${CMAKE_CURRENT_LIST_DIR}/velmar.1.sections -P ${CMAKE_CURRENT_LIST_DIR}/ManPageSubcommands.cmake
        COMMAND ${HELP2MAN_EXECUTABLE} --no-info --section=1 --source=Velmar
                --include=${manPage}.subcommands --output=${manPage} $<TARGET_FILE:velmar_tool>
        COMMAND ${GZIP_EXECUTABLE} -9nf ${manPage}
        DEPENDS velmar_tool ${CMAKE_CURRENT_LIST_DIR}/ManPageSubcommands.cmake
                ${CMAKE_CURRENT_LIST_DIR}/velmar.1.sections VERBATIM)
      add_custom_target(velmar_man_page ALL DEPENDS ${manPage}.gz)
      install(FILES ${manPage}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
    else()
      message(STATUS "help2man or gzip not found: the velmar man page is not made (scripts/deps.sh package)")
    endif()
  endif()
endif()
