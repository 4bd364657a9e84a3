# GoogleTest for cross builds: compiled from Debian's googletest sources with the same
# toolchain as the code under test (a host build of it cannot be linked into Windows programs).
set(VELMAR_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")
if(NOT EXISTS ${VELMAR_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${VELMAR_GOOGLETEST_SOURCE_DIR}: install the googletest package")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${VELMAR_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# The sources name their targets GTest::gtest, GTest::gmock, GTest::gtest_main themselves.
foreach(library gtest gtest_main gmock gmock_main)
  # Third-party code: the project's warning set is not applied to it.
  target_compile_options(${library} PRIVATE -w)
endforeach()
