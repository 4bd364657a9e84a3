# CLI11 for cross builds. The library is header-only, so the host's headers serve; they are
# copied on their own into the build tree, because adding the host's /usr/include to a cross
# compile would bring in the host's C library headers.
set(_velmar_cross_headers ${CMAKE_BINARY_DIR}/cross-headers)
file(COPY /usr/include/CLI DESTINATION ${_velmar_cross_headers})
if(NOT TARGET CLI11::CLI11)
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_velmar_cross_headers})
endif()
