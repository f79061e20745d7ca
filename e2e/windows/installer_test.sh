#!/usr/bin/env bash
# The per-user installer, silently: it puts the program and its Start-menu entry in place, and
# its uninstaller removes them and leaves the family's data. Usage: installer_test.sh <setup.exe>
set -euo pipefail
source "$(dirname "$0")/wine.sh"
setup=$(realpath "$1")
program="$local_app_data/Programs/Kinloom"
data="$local_app_data/Kinloom/documents"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kinloom'

mkdir -p "$data"
echo '{"family":"kept"}' > "$data/kinloom.v1.json"
trap 'rm -rf "$local_app_data/Kinloom"' EXIT

(cd / && wine_run 120 "$setup" /S)
wine_wait
[ -f "$program/Kinloom.exe" ] || fail "the program is not installed"
[ -f "$program/Uninstall.exe" ] || fail "there is no uninstaller"
[ -f "$start_menu/Kinloom.lnk" ] || fail "there is no Start-menu entry"
uninstall=$(wine_run 60 reg query "$key" /v QuietUninstallString 2>/dev/null | tr -d '\r')
grep -q 'Uninstall.exe" /S' <<<"$uninstall" || fail "not listed among installed programs: $uninstall"

(cd / && wine_run 120 "$program/Uninstall.exe" /S)
wine_wait
[ ! -e "$program" ] || fail "the program folder is still there: $(ls "$program")"
[ ! -e "$start_menu/Kinloom.lnk" ] || fail "the Start-menu entry is still there"
if wine_run 60 reg query "$key" >/dev/null 2>&1; then fail "still listed among installed programs"; fi
[ "$(cat "$data/kinloom.v1.json")" = '{"family":"kept"}' ] || fail "the family's data is gone"
echo "installer: installed, uninstalled, the family's data kept"
