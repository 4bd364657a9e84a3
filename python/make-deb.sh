#!/bin/sh
# Builds python3-velmar, the binding as a Debian package (architecture all; the package under
# /usr/lib/python3/dist-packages, depending on libvelmar1 for the library), checks it with
# lintian and walks the bundled sample with the files it unpacks.
#   python/make-deb.sh BUILD
# BUILD is a configured and built CMake folder: its version and maintainer, its debian/
# copyright and changelog and its library are used; the package is written to BUILD/packages.
set -eu
cd "$(dirname "$0")/.."
[ $# -eq 1 ] || { echo "usage: python/make-deb.sh BUILD" >&2; exit 2; }
build=$1
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
[ -n "$version" ] || { echo "!! $build/CMakeCache.txt names no project version" >&2; exit 1; }
for file in "$build/debian/copyright" "$build/debian/changelog.Debian.gz"; do
  [ -f "$file" ] || { echo "!! $file is missing (configure $build first)" >&2; exit 1; }
done
maintainer="$(sed -n 's/^set(CPACK_PACKAGE_CONTACT "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")"
[ -n "$maintainer" ] || { echo "!! $build/CPackConfig.cmake names no maintainer" >&2; exit 1; }
package=python3-velmar
deb_version="$version-1"
work="$(mktemp -d -t velmar-python-deb-XXXXXX)"
trap 'rm -rf "$work"' EXIT
root="$work/root"
site="$root/usr/lib/python3/dist-packages"
doc="$root/usr/share/doc/$package"

install -d -m 0755 "$site/velmar" "$site/velmar-$version.dist-info" "$doc" "$root/DEBIAN"
install -m 0644 python/velmar/*.py python/velmar/py.typed "$site/velmar/"
cat > "$site/velmar-$version.dist-info/METADATA" <<META
Metadata-Version: 2.1
Name: velmar
Version: $version
Summary: Read video recording files through the Velmar SDK
License: MIT
Requires-Python: >=3.8
META
printf 'velmar\n' > "$site/velmar-$version.dist-info/top_level.txt"
printf 'dpkg\n' > "$site/velmar-$version.dist-info/INSTALLER"
chmod 0644 "$site/velmar-$version.dist-info"/*
install -m 0644 "$build/debian/copyright" "$build/debian/changelog.Debian.gz" "$doc/"

size="$(du -sk --exclude=DEBIAN "$root" | cut -f1)"
cat > "$root/DEBIAN/control" <<CONTROL
Package: $package
Source: velmar
Version: $deb_version
Architecture: all
Maintainer: $maintainer
Installed-Size: $size
Depends: python3:any, libvelmar1 (>= $version)
Section: python
Priority: optional
Description: Python binding of the Velmar recording SDK
 Velmar reads recording files: the frames of one or more streams, each frame
 holding frame records with a header, text items and an H.264 payload. This
 package holds the Python package velmar: recordings walked frame by frame,
 frames indexed like a sequence, records found by time, columns of stamps,
 sizes and frame types, and the whole-recording analysis. It calls the SDK's C
 interface through ctypes and finds the library of libvelmar1 by itself.
CONTROL
(cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) > "$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

mkdir -p "$build/packages"
deb="$build/packages/${package}_${deb_version}_all.deb"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
# The changelog is the one every package of the build carries.
lintian --fail-on error,warning --suppress-tags initial-upload-closes-no-bugs "$deb"
[ "$(dpkg-deb -f "$deb" Architecture)" = all ] || { echo "!! $deb is not architecture all" >&2; exit 1; }
dpkg-deb -f "$deb" Depends | grep -q 'libvelmar1' || { echo "!! $deb does not depend on libvelmar1" >&2; exit 1; }

# The unpacked files alone walk the sample, with the library of this build.
dpkg-deb -x "$deb" "$work/unpacked"
library="$(find "$build" -name 'libvelmar.so.1' -print -quit)"
[ -n "$library" ] || { echo "!! no libvelmar.so.1 in $build" >&2; exit 1; }
library="$(realpath "$library")"
sample="$(realpath samples/sample.vds)"
(cd "$work" && VELMAR_LIBRARY="$library" PYTHONPATH="$work/unpacked/usr/lib/python3/dist-packages" \
  python3 -c "import velmar, importlib.metadata as m
rec = velmar.open('$sample')
assert len(list(rec.records())) == 250 and velmar.__file__.startswith('$work/unpacked')
assert m.version('velmar') == '$version'")
echo "-- $package checked"
