# Sourced by the Windows tests: runs programs in the test prefix, each with a time limit.
# Needs WINEPREFIX (the prefix scripts/wine-prefix.sh made).
: "${WINEPREFIX:?set WINEPREFIX to the test prefix}"
# No Mono or Gecko prompts, and a crash ends the program instead of waiting in the debugger.
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
WINE64=/usr/lib/wine/wine64

# wine64 <seconds> <program> [arguments...]
wine_run() {
  local seconds=$1
  shift
  timeout "$seconds" "$WINE64" "$@"
}

# Waits for every program in the prefix to end (an uninstaller runs on from a copy of itself).
wine_wait() {
  timeout 120 wineserver -w
}

# The Windows path of %LOCALAPPDATA% and friends, as folders on this machine.
local_app_data="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local"
start_menu="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
