# Cross build for 64-bit Windows (x64) with mingw-w64.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VELMAR_MINGW_TRIPLET x86_64-w64-mingw32)
set(VELMAR_DLLTOOL_MACHINE i386:x86-64)
set(VELMAR_MSVC_TARGET x86_64-pc-windows-msvc)
include(${CMAKE_CURRENT_LIST_DIR}/cross/MingwToolchain.cmake)
