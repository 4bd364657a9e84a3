# The version is the host package's.
include(/usr/share/cmake/CLI11/CLI11ConfigVersion.cmake)
