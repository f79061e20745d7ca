#!/usr/bin/env bash
# The executable as Windows sees it: a 64-bit GUI program that needs no DLL beside it, with its
# version resource, manifest and six-size icon. Usage: resources_test.sh <Kinloom.exe>
set -euo pipefail
exe=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

file "$exe" | grep -q "PE32+ executable (GUI) x86-64" || fail "not a 64-bit GUI program: $(file "$exe")"

# Only system libraries: the C++ runtime and winpthread are linked in.
imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort)
for dll in $imports; do
  case $dll in
    advapi32.dll | comdlg32.dll | kernel32.dll | msvcrt.dll | ole32.dll | shell32.dll | shlwapi.dll | \
      user32.dll | winhttp.dll | ws2_32.dll) ;;
    *) fail "imports $dll, which Windows does not ship" ;;
  esac
done

# The version strings are UTF-16: each key, then its value.
strings=$(wrestool --extract --raw --type=version "$exe" | strings -e l -n 1 | tr '\n' '|')
for pair in "ProductName|Kinloom|" "FileDescription|Kinloom|" "CompanyName|kinloom|" \
  "FileVersion|0.1.0|" "ProductVersion|0.1.0|"; do
  [[ $strings == *"|$pair"* ]] || fail "the version resource lacks $pair: $strings"
done

wrestool --extract --raw --type=24 "$exe" > "$work/manifest"
grep -q 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' "$work/manifest" ||
  fail "the manifest does not ask for common controls 6"
grep -q '<dpiAwareness[^>]*>PerMonitorV2' "$work/manifest" || fail "the manifest is not per-monitor DPI aware"

wrestool --extract --type=group_icon "$exe" > "$work/kinloom.ico"
sizes=$(icotool --list "$work/kinloom.ico" | sed -n 's/.*--width=\([0-9]*\) --height=\([0-9]*\) --bit-depth=32.*/\1x\2/p' | tr '\n' ' ')
[ "$sizes" = "16x16 24x24 32x32 48x48 64x64 256x256 " ] || fail "icon sizes at 32 bits: $sizes"
echo "resources: version, manifest and icon ($sizes) in place"
