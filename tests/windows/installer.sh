#!/usr/bin/env bash
# The Windows packages as a user meets them, under wine in a prefix of the test's own
# (BUILD/wine-install, made anew when a failed run left something in it):
# - the zip unpacked into a fresh folder, every program in it started from there;
# - the installer run silently (/S) into Program Files without the packet driver, and into a
#   folder of the user's choice (/D=) with the stand-in driver in System32\Npcap: every file of
#   the zip installed, the Start-menu entries, the uninstall key, the driver's state in
#   install.log, the programs started from where they were installed;
# - the uninstaller run silently: nothing of it left (folder, Start-menu entries, key), and
#   only what a user put into the folder kept.
#   installer.sh BUILD STANDIN-wpcap.dll
set -euo pipefail
build=$(realpath "$1")
standin=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

fail() {
  echo "FAIL: $1" >&2
  [ $# -gt 1 ] && printf '%s\n' "$2" >&2
  exit 1
}

# The packages of this build, made anew from it.
"$root/scripts/package-windows.sh" "$build" > /dev/null
version=$(sed -n 's/^project([A-Za-z]* VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
name=murmel-view-$version-win64
zip=$build/$name.zip
setup=$build/$name-setup.exe
[ -f "$zip" ] && [ -f "$setup" ] || fail "package-windows.sh made no $zip and $setup"

prefix=$build/wine-install
export MURMEL_WINEPREFIX=$prefix WINEPREFIX=$prefix
# wine-run.sh: quiet, wine's own wpcap.dll never loaded, no host menu entries for shortcuts.
run() { "$here/wine-run.sh" "$@"; }
# Waits until every program of the prefix has ended (an uninstaller goes on in a copy of itself
# after the one started has returned).
settle() { timeout 120 wineserver --wait || fail "wine's programs did not end within 120 s"; }

drive_c=$prefix/drive_c
menu="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Murmel View"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\MurmelView'
npcap=$drive_c/windows/system32/Npcap

installed_anything() {
  [ -e "$drive_c/Program Files/Murmel View" ] || [ -e "$drive_c/Tools/Murmel" ] ||
    [ -e "$menu" ] || run reg query "$key" > /dev/null 2>&1
}
if [ -f "$prefix/.murmel-ready" ] && installed_anything; then
  echo "a failed run left an installation in $prefix: making the prefix anew"
  timeout 60 wineserver --kill || true
  rm -rf "$prefix"
fi
"$here/wine-prefix.sh" "$prefix"
rm -rf "$npcap"

# ---- The zip: one folder, everything the programs load inside it ----
work=$build/wine-install-work
unpacked=$work/unpacked
rm -rf "$work"
mkdir -p "$unpacked"
unzip -q "$zip" -d "$unpacked"
[ "$(ls "$unpacked")" = "$name" ] || fail "the zip does not hold the one folder $name" "$(ls "$unpacked")"
package=$unpacked/$name
[ -f "$package/LICENSE.txt" ] || fail "no licence in the zip"
[ -f "$package/murmel-dump.exe" ] || fail "no murmel-dump.exe in the zip"
programs=()
for program in murmel-view murmel-dump murmel-gen murmel-feed; do
  [ -f "$build/bin/$program.exe" ] || continue
  [ -f "$package/$program.exe" ] || fail "$program.exe was built but is not in the zip"
  programs+=("$program")
done
if [ -f "$package/murmel-view.exe" ]; then
  for file in platforms/qwindows.dll styles/qwindowsvistastyle.dll qt.conf \
    translations/qtbase_ko.qm; do
    [ -f "$package/$file" ] || fail "the viewer's $file is not in the zip"
  done
fi
# Each program answers from the unpacked folder: a DLL missing from the zip stops it at its start.
check_version() { # WHERE PROGRAM
  local out status=0
  out=$(cd "$1" && run "./$2.exe" --version 2>&1) || status=$?
  [ "$status" -eq 0 ] || fail "$2.exe --version in $1: exit status $status" "$out"
  [ "$(tr -d '\r' <<< "$out")" = "$2 $version" ] || fail "$2.exe --version in $1 says" "$out"
}
for program in "${programs[@]}"; do
  check_version "$package" "$program"
done
echo "zip: $(stat -c %s "$zip") bytes, ${programs[*]} start from the unpacked folder"

# What the installer must put into a folder: the zip's files, its uninstaller and its log.
expected_files() {
  (cd "$package" && find . -type f | sed 's|^\./||'
    printf '%s\n' uninstall.exe install.log) | LC_ALL=C sort
}

# ---- Install, look, uninstall: once per row ----
# row: folder as wine's path | the same folder on the host | /D= or nothing | driver | user file
#      | installs (a second one over the first, as a repair or an update does) | the user's language
# (/D= takes its folder unquoted, as the last argument: wine would quote one with a space)
rows=(
  "C:\\Program Files\\Murmel View|$drive_c/Program Files/Murmel View||none||2|C.UTF-8"
  "C:\\Tools\\Murmel|$drive_c/Tools/Murmel|/D=C:\\Tools\\Murmel|standin|notes.txt|1|ko_KR.UTF-8"
)
for row in "${rows[@]}"; do
  IFS='|' read -r win_dir dir choose driver user_file installs language <<< "$row"
  echo "-- install into $win_dir, driver: $driver, $installs time(s), $language"
  if [ "$driver" = standin ]; then
    mkdir -p "$npcap"
    cp "$standin" "$npcap/wpcap.dll"
  else
    rm -rf "$npcap"
  fi
  for _ in $(seq "$installs"); do
    status=0
    # wine takes the system's language from LC_ALL, a locale glibc need not have (bash then
    # warns, harmlessly, into out).
    out=$(
      exec 2>&1
      export LC_ALL=$language
      run "$setup" /S ${choose:+"$choose"}
    ) || status=$?
    settle
    [ "$status" -eq 0 ] || fail "setup /S: exit status $status" "$out"
    [ -d "$dir" ] || fail "setup /S made no $dir" "$out"
  done

  diff <(expected_files) <(cd "$dir" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) ||
    fail "the installed files are not the zip's, its uninstaller and its log"
  (cd "$package" && find . -type f) | while read -r file; do
    cmp -s "$package/$file" "$dir/$file" || fail "$file installed differs from the zip's"
  done

  # The Start-menu entries and where they lead.
  entries=$(cd "$menu" 2> /dev/null && ls) || fail "no Start-menu folder $menu"
  want="Murmel View command line.lnk"
  [ -f "$package/murmel-view.exe" ] && want=$'Murmel View command line.lnk\nMurmel View.lnk'
  [ "$entries" = "$want" ] || fail "the Start-menu entries are not the expected ones" "$entries"
  grep -aqi 'cmd\.exe' "$menu/Murmel View command line.lnk" ||
    fail "the command-line entry does not start cmd.exe"
  if [ -f "$package/murmel-view.exe" ]; then
    strings -a -el "$menu/Murmel View.lnk" | grep -qiF 'murmel-view.exe' ||
      grep -aqiF 'murmel-view.exe' "$menu/Murmel View.lnk" ||
      fail "the viewer's entry does not start murmel-view.exe"
  fi

  # The uninstall key of Settings > Apps.
  reg=$(run reg query "$key" 2>&1 | tr -d '\r') || fail "no uninstall key $key" "$reg"
  for value in "DisplayName REG_SZ Murmel View" "DisplayVersion REG_SZ $version" \
    "InstallLocation REG_SZ $win_dir" "UninstallString REG_SZ \"$win_dir\\uninstall.exe\"" \
    "QuietUninstallString REG_SZ \"$win_dir\\uninstall.exe\" /S"; do
    grep -qxF "$value" <<< "$(sed 's/^ *//; s/    / /g' <<< "$reg")" ||
      fail "the uninstall key lacks $value" "$reg"
  done

  # The driver's state, in the log of the silent install.
  log=$(iconv -f UTF-16 -t UTF-8 "$dir/install.log" | tr -d '\r')
  grep -qxF "Installed in: $win_dir" <<< "$log" || fail "install.log does not name the folder" "$log"
  case $driver/$language in
    standin/ko*) said='패킷 드라이버: Npcap이 있습니다' ;;
    standin/*) said='Packet driver: Npcap found' ;;
    none/ko*) said='패킷 드라이버: Npcap이 설치되어 있지 않습니다' ;;
    none/*) said='Packet driver: Npcap is not installed' ;;
  esac
  grep -qF "$said" <<< "$log" || fail "install.log does not say: $said" "$log"
  if [ "$driver" = none ]; then
    grep -qF 'https://npcap.com' <<< "$log" || fail "install.log does not say where to get it" "$log"
  fi

  # The programs, started from where they were installed.
  for program in "${programs[@]}"; do
    out=$(run "$win_dir\\$program.exe" --version 2>&1 | tr -d '\r') ||
      fail "installed $program.exe --version failed" "$out"
    [ "$out" = "$program $version" ] || fail "installed $program.exe --version says" "$out"
  done
  if [ "$driver" = standin ]; then
    # The installed murmel-dump.exe reads a capture through the driver as the build's does.
    golden=$root/tests/golden
    status=0
    (cd "$golden/input" && run "$win_dir\\murmel-dump.exe" -r chat.pcap --color never) \
      > "$work/chat.out" 2> "$work/chat.err" || status=$?
    [ "$status" -eq 0 ] || fail "installed murmel-dump.exe -r chat.pcap: exit status $status" \
      "$(cat "$work/chat.err")"
    for stream in out err; do
      cmp -s "$work/chat.$stream" "$golden/expected/chat.$stream" ||
        fail "installed murmel-dump.exe -r chat.pcap: standard $stream not the golden case's" \
          "$(diff "$golden/expected/chat.$stream" "$work/chat.$stream" | head -20)"
    done
  else
    status=0
    out=$(run "$win_dir\\murmel-dump.exe" -L 2>&1) || status=$?
    [ "$status" -eq 1 ] && grep -qF 'Npcap is not installed' <<< "$out" ||
      fail "installed murmel-dump.exe -L without the driver: status $status" "$out"
  fi

  # What the programs and the user leave in the folder: the viewer's placement file goes with
  # the uninstaller, a user's own file stays.
  printf '[FORM]\r\nLeft=10\r\n' > "$dir/murmel-view.INI"
  [ -n "$user_file" ] && echo "mine" > "$dir/$user_file"

  status=0
  out=$(run "$win_dir\\uninstall.exe" /S 2>&1) || status=$?
  settle
  [ "$status" -eq 0 ] || fail "uninstall.exe /S: exit status $status" "$out"
  if [ -n "$user_file" ]; then
    [ -f "$dir/$user_file" ] || fail "the uninstaller removed the user's $user_file"
    left=$(cd "$dir" && find . -mindepth 1 | sed 's|^\./||')
    [ "$left" = "$user_file" ] || fail "the uninstaller left other than the user's $user_file" "$left"
    rm -rf "$dir"
  else
    [ ! -e "$dir" ] || fail "the uninstaller left $dir" "$(cd "$dir" && find .)"
  fi
  [ ! -e "$menu" ] || fail "the uninstaller left the Start-menu folder" "$(ls "$menu")"
  status=0
  out=$(run reg query "$key" 2>&1) || status=$?
  [ "$status" -ne 0 ] || fail "the uninstaller left the key $key" "$out"
  echo "installed, started and uninstalled without a trace ($win_dir)"
done
rm -rf "$npcap" "$work"
echo "installer: $(stat -c %s "$setup") bytes"
