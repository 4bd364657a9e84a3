#!/usr/bin/env bash
# Builds SQLite for Windows, for the catalogue commands of velmar.exe: a static library with
# FTS5, cross-compiled with mingw-w64 from Debian's source package.
#   scripts/sqlite-windows.sh [i686] [x86_64]     (both when none is named)
# prints, one a line, "<architecture> <prefix>" for each; the prefix holds lib/libsqlite3.a,
# lib/pkgconfig/sqlite3.pc (relocatable), include/ and share/velmar-sqlite/ (the licence, the
# source version and the compile line).
#
# The source is the sqlite3 source package of the version installed on this machine (the Linux
# tool's), or VELMAR_SQLITE_VERSION, fetched with apt-get source (scripts/debian-source.sh).
# It carries SQLite's sources, not the one-file amalgamation: sqlite3.c is generated once per
# version as the upstream build does (configure, then make sqlite3.c, which needs tclsh), and
# compiled for each architecture with the options of Debian's own build (debian/rules' CFLAGS and
# the features its configure line turns on, FTS5 among them).
# A build is kept in VELMAR_SQLITE_CACHE (~/.cache/velmar-sqlite by default), in a folder named
# by the version and a digest of the options and the compiler, and reused while both are unchanged.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/debian-source.sh

architectures=("$@")
[ ${#architectures[@]} -gt 0 ] || architectures=(i686 x86_64)
cache="${VELMAR_SQLITE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/velmar-sqlite}"

version="${VELMAR_SQLITE_VERSION:-$(dpkg-query -W -f='${source:Version}' libsqlite3-dev 2>/dev/null || true)}"
if [ -z "$version" ]; then
  echo "sqlite-windows.sh: libsqlite3-dev is not installed; set VELMAR_SQLITE_VERSION" >&2
  exit 2
fi
for architecture in "${architectures[@]}"; do
  case "$architecture" in i686|x86_64) ;; *) echo "sqlite-windows.sh: unknown architecture '$architecture'" >&2; exit 2 ;; esac
done

# Debian's configure line (debian/rules) less the Tcl binding, which only the amalgamation's
# features are taken from.
configure_options=(--enable-threadsafe --enable-load-extension --enable-json --enable-fts4 --enable-fts5 --disable-tcl)
compile_options=(-O2 -fno-strict-aliasing -DNDEBUG)
digest=$(printf '%s\n' "${configure_options[@]}" "${compile_options[@]}" \
                       "$(x86_64-w64-mingw32-gcc-posix -dumpversion)" "$(i686-w64-mingw32-gcc-posix -dumpversion)" |
         sha256sum | cut -c1-12)
upstream="${version#*:}"
upstream="${upstream%-*}"
key="${version//[:~]/_}-$digest"

# sqlite3.c, sqlite3.h and sqlite3ext.h in $1, with the features' -D options in $1/features and
# the licence files; the 150 MB source is not kept.
make_amalgamation() {
  local destination=$1 source build
  source=$(mktemp -d)
  build=$(mktemp -d)
  fetch_debian_source sqlite3 "$version" "$source/sqlite3"
  (cd "$build" && "$source/sqlite3/configure" "${configure_options[@]}" >&2 && make sqlite3.c >&2)
  rm -rf "$destination"
  mkdir -p "$destination"
  cp "$build/sqlite3.c" "$build/sqlite3.h" "$build/sqlite3ext.h" "$destination/"
  {
    # debian/rules' CFLAGS, then what configure adds for the features it was asked for.
    sed -n '/^export CFLAGS += /,/^$/p' "$source/sqlite3/debian/rules" | grep -o -- '-DSQLITE_[A-Z0-9_]*\(=[0-9]*\)\?'
    sed -n 's/^OPT_FEATURE_FLAGS *= *//p' "$build/Makefile" | tr ' ' '\n' | grep -- '^-D' || true
  } | awk '!seen[$0]++' > "$destination/features"
  grep -qx -- '-DSQLITE_ENABLE_FTS5' "$destination/features" ||
    { echo "sqlite-windows.sh: configure did not turn FTS5 on" >&2; exit 1; }
  grep -qx -- '-DSQLITE_THREADSAFE=1' "$destination/features" ||
    { echo "sqlite-windows.sh: debian/rules' CFLAGS were not found" >&2; exit 1; }
  cp "$source/sqlite3/LICENSE.md" "$destination/"
  cp "$source/sqlite3/debian/copyright" "$destination/debian-copyright"
  grep -o 'sqlite3_[^ ]*\.orig\.tar\.[a-z0-9]*' "$source/sqlite3/debian/source.dsc" | head -1 > "$destination/tarball"
  rm -rf "$source" "$build"
}

build_architecture() {  # $1: i686 or x86_64; $2: the amalgamation; $3: the prefix
  local architecture=$1 amalgamation=$2 prefix=$3 triplet="$1-w64-mingw32" features
  mapfile -t features < "$amalgamation/features"
  local compile=("$triplet-gcc-posix" "${compile_options[@]}" "${features[@]}" -c "$amalgamation/sqlite3.c")
  mkdir -p "$prefix/lib/pkgconfig" "$prefix/include" "$prefix/share/velmar-sqlite"
  (cd "$prefix/lib" && "${compile[@]}" -o sqlite3.o && "$triplet-ar" rcs libsqlite3.a sqlite3.o && rm sqlite3.o)
  cp "$amalgamation/sqlite3.h" "$amalgamation/sqlite3ext.h" "$prefix/include/"
  cat > "$prefix/lib/pkgconfig/sqlite3.pc" <<PC
prefix=\${pcfiledir}/../..
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: SQLite
Description: SQL database engine (static, for $triplet)
Version: $upstream
Libs: -L\${libdir} -lsqlite3
Cflags: -I\${includedir}
PC
  cp "$amalgamation/LICENSE.md" "$amalgamation/debian-copyright" "$prefix/share/velmar-sqlite/"
  {
    echo "SQLite $upstream, from Debian's source package sqlite3 $version"
    echo "($(cat "$amalgamation/tarball") with the package's patches, amalgamated by its make sqlite3.c)"
    echo
    echo "Compiled with:"
    echo "${compile[*]//$amalgamation\//}"
  } > "$prefix/share/velmar-sqlite/BUILD.txt"
}

# One build at a time per cache: a second run waits, then finds the first one's result.
mkdir -p "$cache"
exec 9> "$cache/.lock"
flock 9

# The architectures still to build are compiled side by side (one file each, one core each).
build_architectures make_amalgamation amalgamation "${architectures[@]}"
