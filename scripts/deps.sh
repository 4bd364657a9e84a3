#!/usr/bin/env bash
# Installs the Debian packages a build needs, only those that are missing.
#   scripts/deps.sh            the native build, the tool (with FFmpeg's libraries) and the tests
#                              (ffmpeg and ffprobe judge the files the tool writes; Mono runs the
#                              C# declarations of docs/windows.md; python3-jsonschema checks the
#                              tool's JSON against docs/schema; strace shows that an analysis
#                              starts no thread; headless chromium opens the catalogue's report)
#   scripts/deps.sh windows    plus the mingw-w64 cross compilers, clang/lld/llvm for the
#                              Microsoft-ABI hosts and import libraries, 32- and 64-bit Wine, and
#                              tclsh, which makes the one-file source of SQLite
#   scripts/deps.sh fuzz       plus clang's sanitizer and libFuzzer runtime
#   scripts/deps.sh samples    plus ffmpeg and x264, to regenerate the fixtures and the sample
#   scripts/deps.sh bench      plus ffmpeg, x264, vmtouch, fincore and time, for bench/throughput.py
#   scripts/deps.sh package    plus what the man page, the Debian packages and their checks need
set -euo pipefail

packages=(cmake make g++ libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev python3 python3-pytest
          python3-numpy python3-jsonschema pkg-config libavformat-dev libavcodec-dev libswscale-dev libavutil-dev ffmpeg
          mono-mcs mono-runtime strace libssl-dev libsqlite3-dev sqlite3 chromium)
for extra in "$@"; do
  case "$extra" in
    windows) packages+=(mingw-w64 g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
                        g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
                        clang-14 lld-14 llvm-14 googletest wine wine32 wine64
                        libz-mingw-w64-dev nasm dpkg-dev make xz-utils tcl) ;;
    fuzz) packages+=(clang-14 libclang-rt-14-dev) ;;
    samples) packages+=(ffmpeg x264) ;;
    bench) packages+=(ffmpeg x264 vmtouch util-linux-extra time bc libbenchmark-dev) ;;
    package) packages+=(help2man gzip file dpkg-dev lintian pkg-config) ;;
    *) echo "deps.sh: unknown set '$extra'" >&2; exit 2 ;;
  esac
done

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if printf '%s\n' "${missing[@]}" | grep -q '^wine32$'; then
  $sudo dpkg --add-architecture i386
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
