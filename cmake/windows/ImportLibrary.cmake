# Exports and import libraries of the Windows build, both made from one module-definition file.
#
# On 32-bit x86 a module-definition file lists __stdcall functions with their argument bytes
# (Name@n); x64 decorates nothing, so there the same file is used with the suffixes dropped.
#
# Import libraries are written by llvm-dlltool in the short import format, which Microsoft's
# linker and lld-link read with their defaults (SafeSEH included on x86) and GNU ld reads as
# well. Their members are named after the DLL: no build path ends up inside. With -k a caller's
# decorated reference (_Name@n, as compiled against the header) imports the plain name.

# velmar_def_for_architecture(DEF_FILE OUT): writes the file as this architecture reads it.
function(velmar_def_for_architecture def_file out)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    file(READ ${def_file} def_text)
    string(REGEX REPLACE "@[0-9]+" "" def_text "${def_text}")
    file(CONFIGURE OUTPUT ${out} CONTENT "${def_text}")
  else()
    configure_file(${def_file} ${out} COPYONLY)
  endif()
endfunction()

# velmar_import_library_command(OUT_VAR DEF_FILE DLL_NAME LIBRARY): the command that writes the
# import library LIBRARY of DLL_NAME from DEF_FILE (as velmar_def_for_architecture wrote it).
function(velmar_import_library_command out_var def_file dll_name library)
  set(kill_at "")
  if(VELMAR_DLLTOOL_MACHINE STREQUAL "i386")
    set(kill_at -k)
  endif()
  set(${out_var} ${VELMAR_LLVM_DLLTOOL} -m ${VELMAR_DLLTOOL_MACHINE} ${kill_at} -d ${def_file} -D ${dll_name}
      -l ${library} PARENT_SCOPE)
endfunction()

# velmar_windows_exports(TARGET DEF_FILE): the DLL TARGET exports exactly the names of DEF_FILE
# (on x86 the linker's --kill-at writes only the plain names into the export table); its import
# library <name>.lib and the architecture's .def file land in lib/, as shipped.
function(velmar_windows_exports target def_file)
  get_filename_component(def_name ${def_file} NAME)
  set(shipped_def ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/${def_name})
  velmar_def_for_architecture(${def_file} ${shipped_def})
  if(NOT CMAKE_SIZEOF_VOID_P EQUAL 8)
    target_link_options(${target} PRIVATE -Wl,--kill-at)
  endif()
  target_sources(${target} PRIVATE ${shipped_def})
  set_target_properties(${target} PROPERTIES IMPORT_PREFIX "" IMPORT_SUFFIX ".lib")
  velmar_import_library_command(write_library ${shipped_def} $<TARGET_FILE_NAME:${target}>
                                $<TARGET_LINKER_FILE:${target}>)
  add_custom_command(TARGET ${target} POST_BUILD COMMAND ${write_library} VERBATIM)
endfunction()
