#!/usr/bin/env bash
# Makes the Windows packages from a Windows build (scripts/build-windows.sh): a portable zip and
# an installer (Debian's nsis), each holding the programs that were built, the DLLs they load
# (Qt's and the MinGW runtime, found by reading the programs' imports), Qt's plug-ins and the
# translations (Qt's own: the viewer's are built into it) when the viewer is among them, and the
# licence.
#
#   scripts/package-windows.sh [BUILD]   # BUILD: build-windows/ (default)
#
# Writes BUILD/murmel-view-VERSION-win64.zip and BUILD/murmel-view-VERSION-win64-setup.exe, the
# version being the top CMakeLists.txt's. MURMEL_QT_WINDOWS_PREFIX names Qt for Windows when the
# build's cache does not.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
TRIPLE=x86_64-w64-mingw32

fail() {
  echo "package-windows.sh: $*" >&2
  exit 1
}

[ -d "${1:-$ROOT/build-windows}" ] || fail "no build folder ${1:-$ROOT/build-windows}"
BUILD=$(realpath "${1:-$ROOT/build-windows}")

"$ROOT/scripts/ensure-deps.sh" nsis zip unzip binutils-mingw-w64-x86-64 qt6-translations-l10n

VERSION=$(sed -n 's/^project([A-Za-z]* VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")
[[ $VERSION =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "no version in $ROOT/CMakeLists.txt"
NAME=murmel-view-$VERSION-win64
BIN=$BUILD/bin
[ -f "$BIN/murmel-dump.exe" ] || fail "$BIN/murmel-dump.exe is missing: run scripts/build-windows.sh first"

QT_PREFIX=${MURMEL_QT_WINDOWS_PREFIX:-}
if [ -z "$QT_PREFIX" ] && [ -f "$BUILD/CMakeCache.txt" ]; then
  QT_PREFIX=$(sed -n 's/^MURMEL_QT_WINDOWS_PREFIX:[A-Z]*=//p' "$BUILD/CMakeCache.txt")
fi
RUNTIME=$(dirname "$("$TRIPLE-g++-posix" -print-file-name=libstdc++-6.dll)")

# One time for every file and PE header, the last commit's when there is one, so that two
# packages of the same build are alike.
stamp=$(git -C "$ROOT" log -1 --format=%ct 2> /dev/null || date +%s)
export SOURCE_DATE_EPOCH=$stamp

STAGE=$BUILD/package/$NAME
rm -rf "$BUILD/package"
mkdir -p "$STAGE"

# The programs that were built; the viewer and murmel-feed only once they are.
programs=()
for program in murmel-view murmel-dump murmel-gen murmel-feed; do
  [ -f "$BIN/$program.exe" ] && programs+=("$program.exe")
done
have_viewer=0
[ -f "$BIN/murmel-view.exe" ] && have_viewer=1

# The folders a DLL the programs import is taken from, in this order; any other import is the
# system's (KERNEL32.dll, api-ms-win-*), which is not shipped.
dll_folders=("$BIN" "$RUNTIME")
[ -n "$QT_PREFIX" ] && dll_folders+=("$QT_PREFIX/bin")

# Copies a program or DLL without its debugging information (the build's copies keep it, and
# are some twenty times the size), then every DLL it imports that is not the system's, in turn.
declare -A shipped=()
ship() {
  local source=$1 target=$2 dll found
  mkdir -p "$(dirname "$target")"
  "$TRIPLE-strip" --strip-debug -o "$target" "$source"
  while read -r dll; do
    key=${dll,,}
    [ -n "${shipped[$key]:-}" ] && continue
    found=
    for folder in "${dll_folders[@]}"; do
      # The import names a DLL in any case; the file has one of its own.
      found=$(find "$folder" -maxdepth 1 -iname "$dll" -print -quit 2>/dev/null)
      [ -n "$found" ] && break
    done
    shipped[$key]=system
    [ -n "$found" ] || continue
    shipped[$key]=$found
    ship "$found" "$STAGE/$(basename "$found")"
  done < <("$TRIPLE-objdump" -p "$source" | sed -n 's/^\s*DLL Name: //p')
}

for program in "${programs[@]}"; do
  ship "$BIN/$program" "$STAGE/$program"
done

if [ "$have_viewer" = 1 ]; then
  [ -n "$QT_PREFIX" ] && [ -d "$QT_PREFIX/plugins" ] ||
    fail "no Qt for Windows (MURMEL_QT_WINDOWS_PREFIX) to take the viewer's plug-ins from"
  # The viewer loads its platform (windows) and its style at run time: they are no imports.
  # Qt finds both in folders beside the program, and its own translations through qt.conf.
  for plugin in platforms/qwindows.dll styles/qwindowsvistastyle.dll; do
    [ -f "$QT_PREFIX/plugins/$plugin" ] || fail "Qt has no plug-in $plugin"
    ship "$QT_PREFIX/plugins/$plugin" "$STAGE/$plugin"
  done
  # The viewer's own translations are built into it; Qt's own come beside it.
  mkdir -p "$STAGE/translations"
  for language in ko en; do
    cp "/usr/share/qt6/translations/qtbase_$language.qm" "$STAGE/translations/"
  done
  printf '[Paths]\r\nPrefix = .\r\n' > "$STAGE/qt.conf"
fi
# The licence in Windows' line ends, for Notepad of any age.
sed 's/$/\r/' "$ROOT/LICENSE" > "$STAGE/LICENSE.txt"

find "$STAGE" -exec touch -h -d "@$stamp" {} +

ZIP=$BUILD/$NAME.zip
rm -f "$ZIP"
(cd "$BUILD/package" && find "$NAME" -print | LC_ALL=C sort | zip -q -X -9 "$ZIP" -@)

# The installer's file lists: the uninstaller removes exactly what was installed (and the
# viewer's placement file beside it), never a folder with what a user put there.
files_nsh=$BUILD/package/files.nsh
{
  echo "!macro MurmelInstallFiles"
  (cd "$STAGE" && find . -type d | LC_ALL=C sort) | while read -r dir; do
    win=${dir#.}
    echo "  SetOutPath \"\$INSTDIR${win//\//\\}\""
    (cd "$STAGE/$dir" && find . -maxdepth 1 -type f | LC_ALL=C sort) | while read -r file; do
      echo "  File \"$STAGE${dir#.}/${file#./}\""
    done
  done
  echo "!macroend"
  echo "!macro MurmelUninstallFiles"
  (cd "$STAGE" && find . -type f | LC_ALL=C sort) | while read -r file; do
    win=${file#.}
    echo "  Delete \"\$INSTDIR${win//\//\\}\""
  done
  (cd "$STAGE" && find . -mindepth 1 -type d | LC_ALL=C sort -r) | while read -r dir; do
    win=${dir#.}
    echo "  RMDir \"\$INSTDIR${win//\//\\}\""
  done
  echo "!macroend"
} > "$files_nsh"

SETUP=$BUILD/$NAME-setup.exe
rm -f "$SETUP"
size_kb=$(du -sk "$STAGE" | cut -f1)
makensis -V2 -INPUTCHARSET UTF8 \
  "-DMURMEL_VERSION=$VERSION" "-DMURMEL_FILES=$files_nsh" "-DMURMEL_OUTFILE=$SETUP" \
  "-DMURMEL_SIZE_KB=$size_kb" "-DMURMEL_HAVE_VIEWER=$have_viewer" \
  "-DMURMEL_LICENSE=$STAGE/LICENSE.txt" \
  "$ROOT/packaging/windows/murmel-view.nsi"

echo "Windows packages ($(IFS=' '; echo "${programs[*]}")):"
stat -c '  %n  %s bytes' "$ZIP" "$SETUP"
