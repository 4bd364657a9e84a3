#!/usr/bin/env bash
# CI stage for what hosts consume: builds and installs the SDK into a temporary prefix with the
# README's own lines and builds the C host of tests/c_host against it with find_package and with
# the README's pkg-config lines (and once more with the SDK added from source), makes the Debian
# packages and checks them with lintian and their symbols file with dpkg-gensymbols, installs them
# on this machine (needs root or sudo), builds the same host against the system installation,
# runs it, the installed tool and the Python package on the bundled sample, then removes the
# packages again.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
scripts/deps.sh package

export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
work="$(mktemp -d -t velmar-install-XXXXXX)"
build=build/release   # the README's build folder
packages=(velmar-tools libvelmar-dev libvelmar1)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
installed=0
cleanup() {
  if [ "$installed" = 1 ]; then
    $sudo dpkg --purge "${packages[@]}" >/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# frames records keys width height of the bundled sample, as the C host checks them.
sample=(samples/sample.vds 250 250 5 640 360)
run_host() {  # run_host <label> <program>
  echo "-- host ($1)"
  "$2" "${sample[@]}"
}

# readme_block <first line> <out>: the README's sh block that begins with that line.
readme_block() {
  cmake -DDOC=README.md -DLANG=sh "-DFIRST=$1" "-DOUT=$2" -P tests/fixtures/ExtractCodeBlock.cmake
}
# The README installs into $HOME/velmar: here a home of the stage's own.
home="$work/home"
mkdir -p "$home"
prefix="$home/velmar"

echo "-- build for /usr, install into \$HOME/velmar and make the packages, as the README does"
rm -rf "$build"
readme_block "cmake -S . -B build/release" "$work/readme-build.sh"
cat "$work/readme-build.sh"
HOME="$home" bash -euo pipefail "$work/readme-build.sh" >/dev/null
libdir="$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")"
for file in include/velmar/kivsdk.h include/velmar/IVideoStreamParser.h "$libdir/libvelmar.so.1.0.0" "$libdir/libnalora.so.1" \
            "$libdir/libvelmar.so" "$libdir/cmake/Velmar/VelmarConfigVersion.cmake" "$libdir/pkgconfig/velmar.pc" \
            "$libdir/pkgconfig/nalora.pc" bin/velmar "$libdir/velmar/velmar-media.so" share/man/man1/velmar.1.gz \
            share/bash-completion/completions/velmar; do
  [ -e "$prefix/$file" ] || { echo "!! not installed: $file" >&2; exit 1; }
done
if grep -rlF "$root" "$prefix"; then
  echo "!! the installed files above name the build tree" >&2
  exit 1
fi
for binary in "$prefix/bin/velmar" "$prefix/$libdir/libvelmar.so.1.0.0" "$prefix/$libdir/velmar/velmar-media.so"; do
  runpath="$(readelf -d "$binary" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')"
  case "$runpath" in ''|'$ORIGIN'*) ;; *) echo "!! $binary: RUNPATH $runpath" >&2; exit 1 ;; esac
done
"$prefix/bin/velmar" info samples/sample.vds >/dev/null
# FFmpeg's libraries are the module's alone, found from the installed program's own place.
if ldd "$prefix/bin/velmar" | grep -q libav; then
  echo "!! the installed velmar links FFmpeg's libraries itself" >&2
  exit 1
fi
"$prefix/bin/velmar" snapshot samples/sample.vds --frame 3 -o "$work/prefix-snapshot.png" >/dev/null

cmake -S tests/install -B "$work/host-cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/host-cmake" >/dev/null
run_host "find_package, prefix" "$work/host-cmake/velmar_host"

"$work/host-cmake/velmar_prefixed_headers"

# The README's pkg-config lines, on the C host as host.c; the folder they name is the one the
# install rules filled.
readme_block "export PKG_CONFIG_PATH=" "$work/readme-pkg-config.sh"
cat "$work/readme-pkg-config.sh"
mkdir -p "$work/host-pc"
cp tests/c_host/WalkRecording.c "$work/host-pc/host.c"
named="$(cd "$work/host-pc" && HOME="$home" bash -euo pipefail -c '. ../readme-pkg-config.sh; echo "$PKG_CONFIG_PATH"')"
[ "$named" = "$prefix/$libdir/pkgconfig" ] ||
  { echo "!! the README's PKG_CONFIG_PATH is $named, the files are in $prefix/$libdir/pkgconfig" >&2; exit 1; }
LD_LIBRARY_PATH="$prefix/$libdir" run_host "pkg-config, prefix" "$work/host-pc/host"
# Both spellings of the headers with pkg-config's flags.
# shellcheck disable=SC2046
c++ -std=c++11 -Wall -Werror tests/install/PrefixedHeaders.cpp -o "$work/prefixed-pc" \
    $(PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" pkg-config --cflags --libs velmar nalora)
LD_LIBRARY_PATH="$prefix/$libdir" "$work/prefixed-pc"

cmake -S tests/install -B "$work/host-source" -DVELMAR_SOURCE_DIR="$root" >/dev/null
cmake --build "$work/host-source" >/dev/null
run_host "added from source" "$work/host-source/velmar_host"

echo "-- Debian packages"
debs=("$build"/packages/*.deb)
ls "${debs[@]}"
lintian --fail-on error "${debs[@]}"
# The symbols file names every export of the two libraries with its version node, no more.
runtime="$work/libvelmar1"
dpkg-deb -R "$build"/packages/libvelmar1_*.deb "$runtime"
(cd "$work" && dpkg-gensymbols -c4 -plibvelmar1 -v"$(dpkg-deb -f "$root/$build"/packages/libvelmar1_*.deb Version)" \
   -P"$runtime" -I"$runtime/DEBIAN/symbols" -O"$work/symbols")
echo "dpkg-gensymbols -c4: the symbols file matches the libraries"
# dpkg-shlibdeps gives velmar-tools the FFmpeg libraries its module links.
dpkg-deb -f "$build"/packages/velmar-tools_*.deb Depends | grep -q libavcodec ||
  { echo "!! velmar-tools does not depend on libavcodec" >&2; exit 1; }

echo "-- installed on the system"
for package in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    echo "!! $package is already installed on this machine; not touching it" >&2
    exit 1
  fi
done
installed=1
$sudo apt-get install -y -q --no-install-recommends "${debs[@]/#/$root/}" >/dev/null
cmake -S tests/install -B "$work/host-system" >/dev/null
cmake --build "$work/host-system" >/dev/null
run_host "find_package, system" "$work/host-system/velmar_host"
# shellcheck disable=SC2046
cc -std=c11 -Wall -Werror tests/c_host/WalkRecording.c -o "$work/host-system-pc" $(pkg-config --cflags --libs velmar)
run_host "pkg-config, system" "$work/host-system-pc"
"$work/host-system/velmar_prefixed_headers"
# shellcheck disable=SC2046
c++ -std=c++11 -Wall -Werror tests/install/PrefixedHeaders.cpp -o "$work/prefixed-system-pc" \
    $(pkg-config --cflags --libs velmar nalora)
"$work/prefixed-system-pc"
/usr/bin/velmar info samples/sample.vds >/dev/null
/usr/bin/velmar snapshot samples/sample.vds --frame 3 -o "$work/system-snapshot.png" >/dev/null
# The Python package finds the system's library by itself.
env -u VELMAR_LIBRARY PYTHONPATH=python python3 -c \
  "import velmar; rec = velmar.open('samples/sample.vds'); assert len(list(rec.records())) == 250"
zcat /usr/share/man/man1/velmar.1.gz | grep -q '^\.SS verify'
# The installed completion offers the subcommands the installed tool lists.
completion="$(bash -c 'source /usr/share/bash-completion/completions/velmar
  COMP_WORDS=(velmar ver); COMP_CWORD=1; _velmar velmar ver velmar; echo "${COMPREPLY[*]}"')"
[ "$completion" = verify ] || { echo "!! completion of 'velmar ver': '$completion'" >&2; exit 1; }

$sudo dpkg --purge "${packages[@]}" >/dev/null
installed=0
echo "-- packages removed"
