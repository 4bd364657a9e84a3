# nlohmann_json for cross builds. The library is header-only, so the host's headers serve; they are
# copied on their own into the build tree, because adding the host's /usr/include to a cross
# compile would bring in the host's C library headers.
set(_velmar_cross_headers ${CMAKE_BINARY_DIR}/cross-headers)
file(COPY /usr/include/nlohmann DESTINATION ${_velmar_cross_headers})
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_velmar_cross_headers})
endif()
