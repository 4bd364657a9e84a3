#!/usr/bin/env bash
# CI stage for what hosts consume: builds and installs the SDK into a temporary prefix with the
# README's own lines and builds the C host of tests/c_host against it with find_package and with
# the README's pkg-config lines (and once more with the SDK added from source), makes the Debian
# packages and checks them with lintian and their symbols file with dpkg-gensymbols, then
# installs them with dpkg into a throwaway root (their files, their maintainer scripts, removal),
# builds the same host against that installation and runs it, the installed tool and the Python
# package on the bundled sample.
#
# Only when that is safe to undo does it install the packages on this machine as well and
# remove them again: with root (or sudo without a password), none of the three packages
# installed in any state, and apt planning to install exactly these three and to change nothing
# else. Otherwise it says why it left the system alone; it never changes or removes a package
# the machine already had.
#   VELMAR_CI_SYSTEM_INSTALL=0   never install on this machine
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
host_env=()   # variables the host runs with, for an installation outside the system's places
run_host() {  # run_host <label> <program>
  echo "-- host ($1)"
  env "${host_env[@]}" "$2" "${sample[@]}"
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
python/make-deb.sh "$build"
# dpkg-shlibdeps gives velmar-tools the FFmpeg libraries its module links.
dpkg-deb -f "$build"/packages/velmar-tools_*.deb Depends | grep -q libavcodec ||
  { echo "!! velmar-tools does not depend on libavcodec" >&2; exit 1; }

# check_installation <label> <root>: the host built against the packages' files under <root>
# ("" for the system itself) and run, and the installed tool, manual, completion and Python
# package used on the sample.
check_installation() {
  local label="$1" at="$2" host="$work/host-$1"
  local libs="$at/usr/$libdir" cmake_args=() env_args=()
  if [ -n "$at" ]; then
    cmake_args=(-DCMAKE_PREFIX_PATH="$at/usr")
    env_args=(LD_LIBRARY_PATH="$libs" PKG_CONFIG_PATH="$libs/pkgconfig" VELMAR_LIBRARY="$libs/libvelmar.so.1")
  fi
  cmake -S tests/install -B "$host-cmake" "${cmake_args[@]}" >/dev/null
  cmake --build "$host-cmake" >/dev/null
  host_env=("${env_args[@]}")
  run_host "find_package, $label" "$host-cmake/velmar_host"
  # shellcheck disable=SC2046
  cc -std=c11 -Wall -Werror tests/c_host/WalkRecording.c -o "$host-pc" $(env "${env_args[@]}" pkg-config --cflags --libs velmar)
  run_host "pkg-config, $label" "$host-pc"
  host_env=()
  env "${env_args[@]}" "$host-cmake/velmar_prefixed_headers"
  # shellcheck disable=SC2046
  c++ -std=c++11 -Wall -Werror tests/install/PrefixedHeaders.cpp -o "$host-prefixed-pc" \
      $(env "${env_args[@]}" pkg-config --cflags --libs velmar nalora)
  env "${env_args[@]}" "$host-prefixed-pc"
  env "${env_args[@]}" "$at/usr/bin/velmar" info samples/sample.vds >/dev/null
  env "${env_args[@]}" "$at/usr/bin/velmar" snapshot samples/sample.vds --frame 3 -o "$work/$label-snapshot.png" >/dev/null
  # The Python package finds the installed library by itself on the system (given its place
  # in a throwaway root).
  env -u VELMAR_LIBRARY "${env_args[@]}" PYTHONPATH=python python3 -c \
    "import velmar; rec = velmar.open('samples/sample.vds'); assert len(list(rec.records())) == 250"
  zcat "$at/usr/share/man/man1/velmar.1.gz" | grep -q '^\.SS verify'
  # The installed completion offers the subcommands the installed tool lists.
  local completion
  completion="$(env "${env_args[@]}" bash -c 'source "$1/usr/share/bash-completion/completions/velmar"
    COMP_WORDS=(velmar ver); COMP_CWORD=1; _velmar "$1/usr/bin/velmar" ver velmar; echo "${COMPREPLY[*]}"' _ "$at")"
  [ "$completion" = verify ] || { echo "!! completion of 'velmar ver' ($label): '$completion'" >&2; exit 1; }
}

echo "-- installed into a throwaway root"
# The maintainer scripts: only the runtime package's postinst and postrm, which run ldconfig
# and nothing else.
for deb in "${debs[@]}"; do
  control="$work/control-$(basename "$deb" .deb)"
  dpkg-deb -e "$deb" "$control"
  for script in "$control"/{preinst,postinst,prerm,postrm,config}; do
    [ -e "$script" ] || continue
    case "$(basename "$deb")/$(basename "$script")" in
      libvelmar1_*/postinst | libvelmar1_*/postrm) ;;
      *) echo "!! $(basename "$deb") has an unexpected maintainer script: $(basename "$script")" >&2; exit 1 ;;
    esac
    if grep -vE '^[[:space:]]*(#.*|set -e|if \[ "\$1" = "(configure|remove)" \]; then|ldconfig|fi)?[[:space:]]*$' "$script"; then
      echo "!! $(basename "$deb") $(basename "$script") does more than run ldconfig (the lines above)" >&2
      exit 1
    fi
  done
done
# dpkg's own database under the root; the scripts run outside it with ldconfig standing in
# for the real one, so that nothing of this machine changes.
fake="$work/root"
mkdir -p "$fake/var/lib/dpkg/info" "$fake/var/lib/dpkg/updates" "$work/stand-in"
touch "$fake/var/lib/dpkg/status" "$fake/var/lib/dpkg/available"
printf '#!/bin/sh\necho ldconfig "$@" >>"%s"\n' "$work/ldconfig.log" >"$work/stand-in/ldconfig"
chmod +x "$work/stand-in/ldconfig"
fake_dpkg() {
  PATH="$work/stand-in:$PATH" dpkg --root="$fake" --force-not-root --force-script-chrootless --force-depends \
    --log=/dev/null "$@" >/dev/null 2>"$work/dpkg.err" || { cat "$work/dpkg.err" >&2; return 1; }
}
fake_dpkg --install "${debs[@]}"
for package in "${packages[@]}"; do
  dpkg-query --admindir="$fake/var/lib/dpkg" -W -f='${Status}' "$package" | grep -q "install ok installed" ||
    { echo "!! $package is not configured in the throwaway root" >&2; exit 1; }
done
grep -q ldconfig "$work/ldconfig.log" || { echo "!! the runtime package's postinst did not run ldconfig" >&2; exit 1; }
check_installation root "$fake"
fake_dpkg --purge "${packages[@]}"
left="$(find "$fake" -path "$fake/var/lib/dpkg" -prune -o ! -type d -print)"
[ -z "$left" ] || { echo "!! purging the packages left files behind:" >&2; echo "$left" >&2; exit 1; }
echo "-- removed from the throwaway root"

# Installing on this machine: only when it can be undone exactly.
why_not=""
if [ "${VELMAR_CI_SYSTEM_INSTALL:-1}" = 0 ]; then
  why_not="VELMAR_CI_SYSTEM_INSTALL=0"
elif [ -n "$sudo" ] && ! sudo -n true 2>/dev/null; then
  why_not="neither root nor sudo without a password"
else
  for package in "${packages[@]}"; do
    status="$(dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null || true)"
    case "$status" in ''|un*) ;; *) why_not="$package is on this machine already (${status% })"; break ;; esac
  done
fi
if [ -z "$why_not" ]; then
  # apt's plan: these three installed, nothing else installed, upgraded or removed.
  plan="$(apt-get install -s -q --no-install-recommends "${debs[@]/#/$root/}" 2>/dev/null | grep -E '^(Inst|Remv|Purg) ' || true)"
  others="$(printf '%s\n' "$plan" | awk 'NF && !($1 == "Inst" && ($2 == "velmar-tools" || $2 == "libvelmar-dev" || $2 == "libvelmar1"))')"
  [ "$(printf '%s\n' "$plan" | grep -c '^Inst ')" = 3 ] || why_not="apt cannot install the packages here"
  [ -z "$others" ] || why_not="installing them would also change: $(echo "$others" | tr '\n' ' ')"
fi
if [ -n "$why_not" ]; then
  echo "-- not installed on this machine ($why_not): the throwaway root stands for it"
  exit 0
fi

echo "-- installed on the system"
installed=1
$sudo apt-get install -y -q --no-install-recommends "${debs[@]/#/$root/}" >/dev/null
check_installation system ""
$sudo dpkg --purge "${packages[@]}" >/dev/null
installed=0
echo "-- packages removed"
