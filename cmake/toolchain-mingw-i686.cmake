# Cross build for 32-bit Windows with mingw-w64.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VELMAR_MINGW_TRIPLET i686-w64-mingw32)
set(VELMAR_DLLTOOL_MACHINE i386)
set(VELMAR_MSVC_TARGET i686-pc-windows-msvc)
include(${CMAKE_CURRENT_LIST_DIR}/cross/MingwToolchain.cmake)
