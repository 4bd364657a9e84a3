# Sourced by the scripts that cross-build Debian's libraries for Windows (ffmpeg-windows.sh,
# sqlite-windows.sh): fetching the source and building it per architecture.
#
# fetch_debian_source PACKAGE VERSION FOLDER unpacks Debian's source package
# PACKAGE=VERSION into FOLDER as Debian builds it: the upstream tarball with the package's
# patches, and the .dsc kept as FOLDER/debian/source.dsc. It is fetched with apt-get source
# through a private apt configuration whose deb-src entries are derived from the machine's own
# Debian entries of its release: apt checks the index signatures and the files' checksums.
fetch_debian_source() {  # $1: the source package; $2: its version; $3: the folder it goes to
  local package=$1 version=$2 destination=$3 work apt codename
  work=$(mktemp -d)
  apt="$work/apt"
  mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/archives/partial" "$apt/preferences.d"
  # deb-src twins of the machine's Debian entries of its own release (one-line and deb822 forms).
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
    awk -v c="$codename" '$1 == "deb" { for (i = 2; i <= NF; i++) if (index($i, c) == 1) { $1 = "deb-src"; print; break } }' \
    > "$apt/sources.list.d/derived.list" || true
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk -v c="$codename" -v RS= -v ORS='\n\n' '
      /(^|\n)Types:[^\n]*deb/ && /(^|\n)Suites:/ {
        if ($0 !~ ("\nSuites:[^\n]*[ \t]" c)) next
        if ($0 ~ /\nEnabled:[ \t]*no/) next
        sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$file"
  done > "$apt/sources.list.d/derived.sources"
  if ! grep -qs . "$apt/sources.list.d/derived.list" "$apt/sources.list.d/derived.sources"; then
    echo "$(basename "$0"): no Debian apt entry for $codename to derive a deb-src entry from" >&2
    exit 1
  fi
  local options=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt/sources.list.d"
                 -o "Dir::Etc::PreferencesParts=$apt/preferences.d"
                 -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt" -o "Dir::Cache::Archives=$apt/archives"
                 -o Dir::State::Status=/var/lib/dpkg/status -o Debug::NoLocking=true
                 -o APT::Sandbox::User=root -o Acquire::Languages=none)
  apt-get -q "${options[@]}" update >&2
  (cd "$work" && apt-get -q "${options[@]}" source --download-only "$package=$version" >&2)
  local dsc
  dsc=$(ls "$work/${package}_"*.dsc)
  rm -rf "$destination"
  dpkg-source --no-check -x "$dsc" "$destination" >&2
  rm -f "$(dirname "$destination")/${package}_"*.orig*.tar.*
  cp "$dsc" "$destination/debian/source.dsc"
  rm -rf "$work"
}

# build_architectures PREPARE FOLDER ARCHITECTURE...: the build behind a cross-build script,
# with $cache/$key its cache folder and build_architecture ARCHITECTURE FROM PREFIX its compile.
# PREPARE FROM makes $cache/$key/FOLDER once (its errors in FOLDER.log); the architectures still
# to build are then built side by side, each into $cache/$key/ARCHITECTURE, which is marked
# complete only when its build succeeded. Prints "<architecture> <prefix>" for each.
build_architectures() {  # $1: the function that prepares the sources; $2: their folder; then the architectures
  local prepare=$1 folder=$2
  shift 2
  local from="$cache/$key/$folder" architecture prefix entry failed=0
  local pids=()
  for architecture in "$@"; do
    prefix="$cache/$key/$architecture"
    [ -f "$prefix/.complete" ] && continue
    if [ ! -f "$from/.complete" ]; then
      mkdir -p "$cache/$key"
      if ! ( "$prepare" "$from" ) 2> "$from.log"; then
        echo "$(basename "$0"): $folder could not be made; the end of $from.log:" >&2
        tail -n 30 "$from.log" >&2
        exit 1
      fi
      touch "$from/.complete"
    fi
    rm -rf "$prefix"
    ( build_architecture "$architecture" "$from" "$prefix" 2> "$cache/$key/$architecture.log" &&
        touch "$prefix/.complete" ) &
    pids+=("$!:$architecture")
  done
  for entry in "${pids[@]}"; do
    if ! wait "${entry%%:*}"; then
      echo "$(basename "$0"): the ${entry#*:} build failed; the end of $cache/$key/${entry#*:}.log:" >&2
      tail -n 30 "$cache/$key/${entry#*:}.log" >&2
      failed=1
    fi
  done
  [ "$failed" = 0 ] || exit 1
  for architecture in "$@"; do echo "$architecture $cache/$key/$architecture"; done
}
