#!/usr/bin/env bash
# Without a WebView2 runtime, the program stops at once with its message and a failure code,
# before any window appears. Usage: no_runtime_test.sh <Kinloom.exe>
set -euo pipefail
source "$(dirname "$0")/wine.sh"
exe=$(realpath "$1")

started=$(date +%s)
set +e
message=$(cd / && wine_run 60 "$exe" --ignored-argument 2>&1 >/dev/null)
code=$?
set -e
took=$(($(date +%s) - started))

[ "$code" -eq 101 ] || fail "exit code $code, expected 101 (output: $message)"
grep -q "no WebView2 runtime is installed" <<<"$message" || fail "message: $message"
[ "$took" -lt 30 ] || fail "took ${took}s to give up"
echo "no runtime: exit $code after ${took}s: $message"
