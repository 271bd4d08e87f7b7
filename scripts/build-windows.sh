#!/usr/bin/env bash
# Builds the 64-bit Windows programs on Debian with mingw-w64: Qt for Windows from Debian's own
# source package (once, into a cache outside the clone, rebuilt when its version or options
# change), then this project into build-windows/.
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
# Linux build does not pull them in.
"$ROOT/scripts/ensure-deps.sh" mingw-w64 g++-mingw-w64-x86-64-posix wine wine64 nsis ninja-build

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

# The project, against that Qt, with ccache when the caller set it up.
configure=(
  -S "$ROOT" -B "$BUILD" -G Ninja
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/WindowsMinGW64.cmake"
  -DMURMEL_QT_WINDOWS_PREFIX="$QT_PREFIX"
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
  -DMURMEL_BUILD_GUI=ON
)
cmake "${configure[@]}" > /dev/null
cmake --build "$BUILD" -j "$JOBS"
# The portable zip and the installer (scripts/package-windows.sh).
"$ROOT/scripts/package-windows.sh" "$BUILD"
