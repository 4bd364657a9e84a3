# velmar_version_resource(TARGET FILE_NAME DESCRIPTION [MANIFEST file]): gives a DLL or program
# of the Windows build its version resource: file and product version from the project's
# version, the product name, DESCRIPTION and the original file name FILE_NAME. A MANIFEST file
# is embedded as the program's application manifest (resource 1 of type 24, RT_MANIFEST).
function(velmar_version_resource target file_name description)
  cmake_parse_arguments(ARG "" "MANIFEST" "" ${ARGN})
  set(VELMAR_RC_FILE_NAME ${file_name})
  set(VELMAR_RC_DESCRIPTION "${description}")
  get_filename_component(VELMAR_RC_INTERNAL_NAME ${file_name} NAME_WE)
  set(VELMAR_RC_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(VELMAR_RC_FILE_TYPE VFT_APP)
  else()
    set(VELMAR_RC_FILE_TYPE VFT_DLL)
  endif()
  set(VELMAR_RC_MANIFEST "")
  if(ARG_MANIFEST)
    set(VELMAR_RC_MANIFEST "1 24 \"${ARG_MANIFEST}\"")
    set_property(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/${file_name}.rc APPEND PROPERTY OBJECT_DEPENDS ${ARG_MANIFEST})
  endif()
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/VersionInfo.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${file_name}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${file_name}.rc)
endfunction()
