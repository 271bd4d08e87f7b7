#!/usr/bin/env bash
# Builds the 64-bit Windows programs on Debian with mingw-w64: Qt for Windows from Debian's own
# source package and SQLite from Debian's sqlite3 source (each once, into a cache outside the
# clone, rebuilt when its version or options change), then this project into build-windows/.
#
#   scripts/build-windows.sh              # everything
#   scripts/build-windows.sh --qt-only    # only the cached Qt (the test stage starts it early)
#
# MURMEL_WINDOWS_BUILD (build folder), MURMEL_JOBS (parallel jobs) and XDG_CACHE_HOME apply.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${MURMEL_WINDOWS_BUILD:-$ROOT/build-windows}
JOBS=${MURMEL_JOBS:-$(nproc)}
CACHE=${XDG_CACHE_HOME:-$HOME/.cache}/murmel-view
QT_VERSION=6.4.2
TRIPLE=x86_64-w64-mingw32

QT_ONLY=0
for arg in "$@"; do
  case "$arg" in
    --qt-only) QT_ONLY=1 ;;
    *) echo "build-windows.sh: unknown argument $arg" >&2; exit 2 ;;
  esac
done

# The cross tools, wine for the tests and nsis for the installer: asked for here only, so the
# Linux build does not pull them in. tcl: SQLite's source tree makes its amalgamation with tclsh;
# dpkg-dev unpacks Debian's source package with its patches.
"$ROOT/scripts/ensure-deps.sh" mingw-w64 g++-mingw-w64-x86-64-posix wine wine64 nsis ninja-build \
  tcl dpkg-dev

SUDO=()
[ "$(id -u)" -ne 0 ] && SUDO=(sudo)

# Qt's configuration. Everything here goes into the cache key, so a change rebuilds Qt.
# tabletevent: the Debian tarball has no wintab.h. OpenGL stays on: the Windows platform plug-in
# of 6.4.2 does not build without it (it then loads OpenGL at run time).
QT_OPTIONS=(
  -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=ON
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  -DFEATURE_tabletevent=OFF
  -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF -DFEATURE_xml=OFF
  -DFEATURE_network=OFF -DFEATURE_concurrent=OFF
  -DFEATURE_system_zlib=OFF -DFEATURE_openssl=OFF
)
compiler_version=$("$TRIPLE-g++-posix" -dumpfullversion)
qt_key=$(printf '%s\n' "$QT_VERSION" "$compiler_version" "${QT_OPTIONS[@]}" \
  "$(sha256sum < "$ROOT/cmake/WindowsMinGW64.cmake")" | sha256sum | cut -c1-12)
QT_PREFIX=$CACHE/qt-$QT_VERSION-mingw64-$qt_key
QT_STAMP=$QT_PREFIX/.murmel-complete

# SQLite for the archive, the same release and Debian patches as the machine's libsqlite3, so
# both builds run the same SQLite. The options are Debian's (debian/rules) and what its
# configure adds (FTS4, FTS5, the math functions, TEMP_STORE=1), except loadable extensions:
# nothing loads one, and a DLL found by name is what the driver loader avoids. Linked statically
# into each program: no sqlite3.dll to ship, find or mix up with another program's.
SQLITE_VERSION=$(dpkg-query -W -f='${source:Version}' libsqlite3-0 2>/dev/null || true)
if [ -z "$SQLITE_VERSION" ]; then
  echo "build-windows.sh: libsqlite3-0 is not installed (scripts/ensure-deps.sh installs it)" >&2
  exit 1
fi
SQLITE_OPTIONS=(
  -O2 -fno-strict-aliasing
  -DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_COLUMN_METADATA
  -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS3_PARENTHESIS -DSQLITE_ENABLE_FTS3_TOKENIZER=1
  -DSQLITE_ENABLE_FTS4 -DSQLITE_ENABLE_FTS5
  -DSQLITE_ENABLE_RTREE=1 -DSQLITE_SOUNDEX=1 -DSQLITE_ENABLE_UNLOCK_NOTIFY
  -DSQLITE_OMIT_LOOKASIDE=1 -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_ALLOW_ROWID_IN_VIEW
  -DSQLITE_ENABLE_UPDATE_DELETE_LIMIT=1 -DSQLITE_ENABLE_JSON1 -DSQLITE_LIKE_DOESNT_MATCH_BLOBS
  -DSQLITE_THREADSAFE=1 -DSQLITE_USE_URI=1 -DSQLITE_MAX_SCHEMA_RETRY=25
  -DSQLITE_ENABLE_PREUPDATE_HOOK -DSQLITE_ENABLE_SESSION -DSQLITE_ENABLE_STMTVTAB
  -DSQLITE_MAX_VARIABLE_NUMBER=250000 -DSQLITE_ENABLE_MATH_FUNCTIONS -DSQLITE_TEMP_STORE=1
  -DSQLITE_OMIT_LOAD_EXTENSION
)
sqlite_key=$(printf '%s\n' "$SQLITE_VERSION" "$compiler_version" "${SQLITE_OPTIONS[@]}" \
  "$(sha256sum < "$ROOT/cmake/WindowsMinGW64.cmake")" | sha256sum | cut -c1-12)
SQLITE_PREFIX=$CACHE/sqlite-$SQLITE_VERSION-mingw64-$sqlite_key
SQLITE_STAMP=$SQLITE_PREFIX/.murmel-complete

# Adds deb-src entries beside the machine's deb entries (same archives, same suites), when none
# exists, so apt-get source finds Qt's source package.
ensure_deb_src() {
  if grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return
  fi
  local list=/etc/apt/sources.list.d/murmel-deb-src.sources
  echo "Adding deb-src entries in $list"
  {
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      # Only Debian's own archives: a vendor's extra repository may offer no sources.
      awk 'BEGIN{RS=""; ORS="\n\n"} /URIs:[^\n]*debian/ && /Types:[^\n]*deb/ {
             sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f"
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$f" ] || continue
      grep -E '^deb [^#]*debian' "$f" | sed 's/^deb /deb-src /' || true
    done
  } > "$list.tmp"
  if [ ! -s "$list.tmp" ]; then
    rm -f "$list.tmp"
    echo "build-windows.sh: no Debian deb entry to add a deb-src entry beside" >&2
    exit 1
  fi
  # A one-line entry in a .sources file is no deb822 stanza: give it a .list file of its own.
  if grep -q '^deb-src ' "$list.tmp"; then
    grep '^deb-src ' "$list.tmp" | "${SUDO[@]}" tee "${list%.sources}.list" > /dev/null
    grep -v '^deb-src ' "$list.tmp" > "$list.tmp2" || true
    mv "$list.tmp2" "$list.tmp"
  fi
  if [ -s "$list.tmp" ]; then "${SUDO[@]}" mv "$list.tmp" "$list"; else rm -f "$list.tmp"; fi
  "${SUDO[@]}" apt-get update -qq
}

build_qt() {
  local src=$CACHE/src
  local tarball=$src/qt6-base_$QT_VERSION+dfsg.orig.tar.xz
  mkdir -p "$src"
  if [ ! -f "$tarball" ]; then
    ensure_deb_src
    # The archive's qt6-base; a version other than QT_VERSION is caught just below.
    (cd "$src" && apt-get source --download-only qt6-base)
  fi
  if [ ! -f "$tarball" ]; then
    echo "build-windows.sh: apt-get source gave no $tarball (another Qt version?)" >&2
    exit 1
  fi
  local work=$CACHE/qt-build-$qt_key
  rm -rf "$work" "$QT_PREFIX"
  mkdir -p "$work"
  echo "Building Qt $QT_VERSION for Windows into $QT_PREFIX (a few minutes, once)"
  tar -xf "$tarball" -C "$work"
  local qtsrc
  qtsrc=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n1)
  cmake -S "$qtsrc" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/WindowsMinGW64.cmake" \
    -DCMAKE_INSTALL_PREFIX="$QT_PREFIX" "${QT_OPTIONS[@]}" > "$work/configure.log" 2>&1 ||
    { tail -n 40 "$work/configure.log" >&2; exit 1; }
  cmake --build "$work/build" -j "$JOBS" > "$work/build.log" 2>&1 ||
    { tail -n 40 "$work/build.log" >&2; exit 1; }
  cmake --install "$work/build" > "$work/install.log" 2>&1 ||
    { tail -n 40 "$work/install.log" >&2; exit 1; }
  echo "$qt_key" > "$QT_STAMP"
  rm -rf "$work"
}

build_sqlite() {
  local src=$CACHE/src/sqlite3-$SQLITE_VERSION
  local work=$CACHE/sqlite-build-$sqlite_key
  if [ ! -f "$src/sqlite3_$SQLITE_VERSION.dsc" ]; then
    ensure_deb_src
    mkdir -p "$src"
    # Exactly the installed release: another one would not be the Linux build's SQLite.
    (cd "$src" && apt-get source --download-only "sqlite3=$SQLITE_VERSION") ||
      { echo "build-windows.sh: no source of sqlite3 $SQLITE_VERSION in the archive" >&2; exit 1; }
  fi
  rm -rf "$work" "$SQLITE_PREFIX"
  mkdir -p "$work/amalgamation" "$SQLITE_PREFIX/include" "$SQLITE_PREFIX/lib"
  echo "Building SQLite $SQLITE_VERSION for Windows into $SQLITE_PREFIX (about a minute, once)"
  dpkg-source --no-check -x "$src/sqlite3_$SQLITE_VERSION.dsc" "$work/tree" > "$work/unpack.log" 2>&1 ||
    { tail -n 20 "$work/unpack.log" >&2; exit 1; }
  # The amalgamation (one sqlite3.c) is made on the build machine; only its compile is Windows'.
  (cd "$work/amalgamation" && "$work/tree/configure" > "$work/configure.log" 2>&1 &&
    make sqlite3.c > "$work/make.log" 2>&1) ||
    { tail -n 20 "$work/configure.log" "$work/make.log" >&2; exit 1; }
  "$TRIPLE-gcc-posix" "${SQLITE_OPTIONS[@]}" -c "$work/amalgamation/sqlite3.c" -o "$work/sqlite3.o"
  "$TRIPLE-gcc-ar-posix" rcs "$SQLITE_PREFIX/lib/libsqlite3.a" "$work/sqlite3.o"
  cp "$work/amalgamation/sqlite3.h" "$work/amalgamation/sqlite3ext.h" "$SQLITE_PREFIX/include/"
  echo "$sqlite_key" > "$SQLITE_STAMP"
  rm -rf "$work"
}

mkdir -p "$CACHE"
# One build of Qt at a time: a second run waits for the first and then finds Qt done.
exec 9> "$CACHE/qt-$qt_key.lock"
flock 9
if [ ! -f "$QT_STAMP" ]; then
  start=$(date +%s)
  build_qt
  echo "Qt for Windows built in $(($(date +%s) - start)) s"
  # Older builds of Qt (other options) are of no use any more.
  find "$CACHE" -mindepth 1 -maxdepth 1 -name "qt-*-mingw64-*" ! -name "qt-$QT_VERSION-mingw64-$qt_key" \
    -exec rm -rf {} +
fi
flock -u 9
[ "$QT_ONLY" = 1 ] && exit 0

exec 9> "$CACHE/sqlite-$sqlite_key.lock"
flock 9
if [ ! -f "$SQLITE_STAMP" ]; then
  build_sqlite
  find "$CACHE" -mindepth 1 -maxdepth 1 -name "sqlite-*-mingw64-*" \
    ! -name "sqlite-$SQLITE_VERSION-mingw64-$sqlite_key" -exec rm -rf {} +
fi
flock -u 9

# The project, against that Qt, with ccache when the caller set it up.
configure=(
  -S "$ROOT" -B "$BUILD" -G Ninja
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/WindowsMinGW64.cmake"
  -DMURMEL_QT_WINDOWS_PREFIX="$QT_PREFIX"
  -DMURMEL_SQLITE_WINDOWS_PREFIX="$SQLITE_PREFIX"
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
  -DMURMEL_BUILD_GUI=ON
)
cmake "${configure[@]}" > /dev/null
cmake --build "$BUILD" -j "$JOBS"
# The portable zip and the installer (scripts/package-windows.sh).
"$ROOT/scripts/package-windows.sh" "$BUILD"
