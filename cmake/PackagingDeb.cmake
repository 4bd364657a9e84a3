# PackagingDeb.cmake - the Debian packages, one per install component:
#   libvelmar1      runtime       the two shared libraries
#   libvelmar-dev   development   headers, link-time names, CMake package, pkg-config files
#   velmar-tools    tools         the velmar program, its module of FFmpeg code, man page and bash completion
# dpkg-shlibdeps works out the dependencies on system libraries; those between the three
# packages are stated here. Configure with -DCMAKE_INSTALL_PREFIX=/usr to get Debian's
# multiarch library folder.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development tools)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps runs in each component's staging folder; the libraries the tool needs are in
# the runtime component's folder beside it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ../runtime${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})
set(debianVersion "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")

# The shlibs file names the package that provides each library (packages holding no library
# get none); the trigger has ldconfig run once the libraries are unpacked.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libvelmar${PROJECT_VERSION_MAJOR})
# The symbols file lists each export with its version node and the release that brought it;
# the package stage checks it against the libraries with dpkg-gensymbols.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers
                                               ${CMAKE_CURRENT_LIST_DIR}/debian/symbols)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "shared libraries for reading video recording files
Velmar reads recording files: the frames of one or more streams, each frame
holding frame records with a header, text items and an H.264 payload.

This package holds the two shared libraries: libvelmar.so.1 (the twelve
KivSDK_ functions of the C interface: opening a recording, walking its frames
and records, classifying payloads, analysing a whole recording) and
libnalora.so.1 (the H.264 parser those functions use).")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libvelmar-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME} (= ${debianVersion})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "headers and build files for the Velmar recording SDK
Velmar reads recording files of H.264 frame records.

This package holds what a host program needs to build against the libraries
of libvelmar1: the headers kivsdk.h (the C interface, for C89 and later and
C++98 and later) and IVideoStreamParser.h (the C++ parser interface) in
/usr/include/velmar, the link-time names libvelmar.so and libnalora.so, the
CMake package (find_package(Velmar), targets Velmar::velmar and
Velmar::nalora) and the pkg-config files velmar.pc and nalora.pc.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME velmar-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION video)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME} (= ${debianVersion})")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "inspect, extract, create, verify and recover video recordings
velmar is the command-line tool of the Velmar SDK. Its commands:
 info      a recording at a glance: streams, frames, time line, pictures
 frames    every frame record, as text, CSV or JSON
 extract   the H.264 stream, raw or as MP4, QuickTime, Matroska or MPEG-TS
 create    a new recording from an H.264 stream or a container
 verify    every problem of a recording, with its place
 recover   a new recording from one never closed, cut short or damaged
 snapshot  the picture at a moment as PNG or JPEG
 sheet     thumbnails of the whole recording in one picture

This package holds the velmar program, its module of FFmpeg code
(velmar-media.so, for containers, snapshots and sheets), its man page, its
bash completion and the JSON Schemas of its --json documents.")

# CPack puts the common summary in front of every package's description unless it is its own
# default; each package's first line is then its own synopsis.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")

# Every package carries the copyright file and a changelog in its documentation folder.
# Only a component's own installation (as CPack makes it) installs them.
set(debianDir ${PROJECT_BINARY_DIR}/debian)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licenseText)
string(REGEX REPLACE "^MIT License\n\nCopyright \\(c\\) ([^\n]*)\n\n" "" licenseBody "${licenseText}")
string(REGEX REPLACE "\n+$" "" licenseBody "${licenseBody}")
string(REGEX REPLACE "\n\n" "\n.\n" licenseBody "${licenseBody}")
string(REGEX REPLACE "\n" "\n " licenseBody " ${licenseBody}")
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" unused "${licenseText}")
set(DEB_COPYRIGHT_HOLDER "${CMAKE_MATCH_1}")
set(DEB_LICENSE_BODY "${licenseBody}")
set(DEB_VERSION "${debianVersion}")
set(DEB_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
string(TIMESTAMP DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${debianDir}/copyright @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${debianDir}/changelog @ONLY)
find_program(GZIP_EXECUTABLE gzip)
if(GZIP_EXECUTABLE)
  execute_process(COMMAND ${GZIP_EXECUTABLE} -9nf -k ${debianDir}/changelog)
  file(RENAME ${debianDir}/changelog.gz ${debianDir}/changelog.Debian.gz)
endif()
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} upper)
  set(docDir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  install(FILES ${debianDir}/copyright DESTINATION ${docDir} COMPONENT ${component} EXCLUDE_FROM_ALL)
  if(GZIP_EXECUTABLE)
    install(FILES ${debianDir}/changelog.Debian.gz DESTINATION ${docDir} COMPONENT ${component} EXCLUDE_FROM_ALL)
  endif()
endforeach()
