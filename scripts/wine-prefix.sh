#!/usr/bin/env bash
# Makes the wine prefix the Windows tests run in, once: wine's first start takes a while and
# must not happen inside a test. Usage: scripts/wine-prefix.sh <prefix>
set -euo pipefail
prefix=$1
if [ -f "$prefix/.ready" ]; then
  exit 0
fi
rm -rf "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko prompts
timeout 300 wineboot -i
timeout 120 wineserver -w
touch "$prefix/.ready"
