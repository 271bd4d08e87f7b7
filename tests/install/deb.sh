# shellcheck shell=bash
# The Debian package built from a build folder, as the checks of this folder read it; sourced
# by them.

# build_deb BUILD_DIR WORK_DIR: cpack builds the package into WORK_DIR/pkg; DEB names it. Ends
# the script (FAIL) when the build folder has no package configuration, cpack fails or there is
# not exactly one murmel-view_*.deb.
build_deb() {
  [ -f "$1/CPackConfig.cmake" ] || { echo "FAIL: $1/CPackConfig.cmake missing"; exit 1; }
  if ! cpack -G DEB -B "$2/pkg" --config "$1/CPackConfig.cmake" >"$2/cpack.log" 2>&1; then
    cat "$2/cpack.log"
    echo "FAIL: cpack could not build the package"
    exit 1
  fi
  local debs=("$2"/pkg/murmel-view_*.deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { ls "$2/pkg"; echo "FAIL: not one murmel-view_*.deb"; exit 1; }
  # shellcheck disable=SC2034 # read by the script that sources this
  DEB=${debs[0]}
}
