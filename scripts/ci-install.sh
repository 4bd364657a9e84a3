#!/usr/bin/env bash
# CI stage for what hosts consume: installs the SDK into a temporary prefix and builds the C
# host of tests/c_host against it with find_package and with pkg-config (and once more with the
# SDK added from source), makes the Debian packages and checks them with lintian, installs them
# on this machine (needs root or sudo), builds the same host against the system installation,
# runs it, the installed tool and the Python package on the bundled sample, then removes the
# packages again.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
scripts/deps.sh package

export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
work="$(mktemp -d -t velmar-install-XXXXXX)"
build=build/install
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

echo "-- build for /usr (libraries and tool only)"
rm -rf "$build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DVELMAR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build"

echo "-- install into a temporary prefix"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
libdir="$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")"
for file in include/kivsdk.h include/IVideoStreamParser.h "$libdir/libvelmar.so.1.0.0" "$libdir/libnalora.so.1" \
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

# shellcheck disable=SC2046
cc -std=c11 -Wall -Werror tests/c_host/WalkRecording.c -o "$work/host-pc" \
   $(PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" pkg-config --cflags --libs velmar)
LD_LIBRARY_PATH="$prefix/$libdir" run_host "pkg-config, prefix" "$work/host-pc"

cmake -S tests/install -B "$work/host-source" -DVELMAR_SOURCE_DIR="$root" >/dev/null
cmake --build "$work/host-source" >/dev/null
run_host "added from source" "$work/host-source/velmar_host"

echo "-- Debian packages"
rm -rf "$build/packages"
(cd "$build" && cpack >/dev/null)
debs=("$build"/packages/*.deb)
ls "${debs[@]}"
lintian --fail-on error "${debs[@]}"
python/make-deb.sh "$build"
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
