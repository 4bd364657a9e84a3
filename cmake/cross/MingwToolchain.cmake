# The part of the mingw-w64 cross toolchains common to both architectures; the including file
# sets CMAKE_SYSTEM_PROCESSOR, VELMAR_MINGW_TRIPLET, VELMAR_DLLTOOL_MACHINE (llvm-dlltool's
# -m) and VELMAR_MSVC_TARGET (clang's target for the Microsoft-ABI host checks).
# The posix-thread variant of the compilers is used, so std::thread and std::mutex work. The
# runtime libraries are linked statically: Nalora.dll, Velmar.dll, velmar-media.dll and the
# programs run without the MinGW runtime DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${VELMAR_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELMAR_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VELMAR_MINGW_TRIPLET}-windres)
# The compiler names carry a "-posix" suffix, so CMake cannot derive the binutils from them.
set(CMAKE_AR ${VELMAR_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${VELMAR_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${VELMAR_MINGW_TRIPLET}-objdump CACHE FILEPATH "")
set(CMAKE_STRIP ${VELMAR_MINGW_TRIPLET}-strip CACHE FILEPATH "")

# Import libraries are written by LLVM's dlltool, in the short import format that both
# Microsoft-style linkers and GNU ld read (cmake/windows/ImportLibrary.cmake).
find_program(VELMAR_LLVM_DLLTOOL NAMES llvm-dlltool-14 llvm-dlltool REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${VELMAR_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Windows programs of the build (tests, the tool) run under Wine, through a wrapper that puts
# them into the prefix of the current test run (set up by tests/win32, see WinePrefix.cmake).
find_program(VELMAR_WINE NAMES wine)
if(VELMAR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      /bin/sh ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${VELMAR_WINE} ${CMAKE_BINARY_DIR}/wine-prefix.txt)
endif()

# Header-only libraries of the host (the command-line tool's), staged for the cross compiler.
set(CLI11_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE PATH "CLI11 for the cross build")
set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE PATH "nlohmann_json for the cross build")
