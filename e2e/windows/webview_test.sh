#!/usr/bin/env bash
# The program with a stand-in WebView2 runtime (fake_webview2/), installed in the
# test prefix the way the runtime is found: it loads it, hands it the right data folder and scheme,
# opens its window, serves every asset and refuses unknown paths, answers the /store/ path's
# lawful and hostile requests, and decides navigations, new windows and permissions; closing the
# window waits for the page's last save and ends with exit code 0.
# Usage: webview_test.sh <Kinloom.exe> <EmbeddedBrowserWebView.dll> <dist folder>
set -euo pipefail
source "$(dirname "$0")/wine.sh"
exe=$(realpath "$1")
fake=$(realpath "$2")
dist=$(realpath "$3")
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winebrowser.exe=d"  # links that go outside stay here

version=130.0.2849.1
runtime_folder="$WINEPREFIX/drive_c/FakeWebView2/$version/EBWebView/x64"
key='HKLM\SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
work=$(mktemp -d)
cleanup() {
  wine_run 60 reg delete "$key" /f >/dev/null 2>&1 || true
  rm -rf "$work" "$WINEPREFIX/drive_c/FakeWebView2" "$local_app_data/Kinloom"
}
trap cleanup EXIT
rm -rf "$local_app_data/Kinloom"
mkdir -p "$runtime_folder"
cp "$fake" "$runtime_folder/EmbeddedBrowserWebView.dll"
wine_run 60 reg add "$key" /v EBWebView /d "C:\\FakeWebView2\\$version" /f >/dev/null

origin=kinloom://localhost
saved=$(winepath -w "$work/saved.csv" 2>/dev/null)
script=$(cd "$dist" && ls assets/index-*.js)
style=$(cd "$dist" && ls assets/*.css)
cat > "$work/scenario" <<SCENARIO
request GET $origin/ -
request GET $origin/index.html -
request GET $origin/$script -
request GET $origin/$style -
request GET $origin/icon.svg -
request GET $origin/manifest.json -
request GET $origin/staticwebapp.config.json -
request GET $origin/missing.js -
request GET kinloom://elsewhere/index.html -
request GET $origin/store/document store
request PUT $origin/store/document store {"v":1}
request PUT $origin/store/document store {"v":2}
request GET $origin/store/document store
request GET $origin/store/document-previous store
request GET $origin/store/document -
request PUT $origin/store/document - {"v":"typed in the address bar"}
request PUT $origin/store/document-previous store {"v":"forged"}
request GET $origin/store/../kinloom.v1 store
request GET $origin/store/snapshots/../../kinloom.v1 store
request PUT $origin/store/document?part=1&parts=2 store {"v":3}
request GET $origin/feed?url=http%3A%2F%2F127.0.0.1%3A9%2F feed
request GET $origin/feed?url=file%3A%2F%2F%2Fetc%2Fpasswd feed
request GET $origin/feed?url=https%3A%2F%2Fexample.com%2F -
navigate $origin/index.html
navigate https://example.com/
navigate javascript:alert(1)
navigate file:///C:/windows/win.ini
navigate data:text/csv,a
navigate blob:$origin/5c1f
navigate blob:https://evil.example/5c1f
new-window https://example.com/
new-window $origin/index.html
permission 4 $origin/index.html
permission 4 https://evil.example/
permission 3 $origin/index.html
permission 2 $origin/index.html
download C:\\users\\me\\Downloads\\..\\..\\Windows\\transactions.csv $saved
download C:\\users\\me\\Downloads\\family.json cancel
title (2) Kinloom
close
SCENARIO

# A display of its own, used only once it answers.
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; cleanup' EXIT
for _ in $(seq 100); do
  [ -s "$work/display" ] && xdpyinfo -display ":$(cat "$work/display")" >/dev/null 2>&1 && break
  kill -0 $xvfb 2>/dev/null || fail "Xvfb did not start"
  sleep 0.1
done
export DISPLAY=":$(cat "$work/display")"
# A wine server still up from an earlier run keeps the display it started with.
timeout 60 wineserver -k 2>/dev/null || true

set +e
(cd / && KINLOOM_FAKE_SCENARIO=$(winepath -w "$work/scenario" 2>/dev/null) \
  KINLOOM_FAKE_LOG=$(winepath -w "$work/log" 2>/dev/null) \
  wine_run 120 "$exe" > "$work/out" 2>&1)
code=$?
set -e
wine_wait
cat "$work/log" 2>/dev/null || true
[ "$code" -eq 0 ] || fail "exit code $code: $(cat "$work/out")"

expect() {
  grep -qxF "$1" "$work/log" || fail "expected the line: $1"
}
size() { stat -c %s "$dist/$1"; }
expect "runtime-type 0"
expect "data-folder C:\\users\\$(id -un)\\AppData\\Local\\Kinloom\\WebView2"
expect "scheme kinloom secure=1 authority=1 origins=$origin,"
expect "window-title Kinloom"
expect "min-client 480x600"
expect "client 1200x800 screen 1600x1200"
expect "dev-tools off"
expect "filter $origin/*"
expect "navigate $origin/index.html"
expect "response GET $origin/ 200 [text/html; charset=utf-8] $(size index.html)"
expect "response GET $origin/index.html 200 [text/html; charset=utf-8] $(size index.html)"
expect "response GET $origin/$script 200 [text/javascript] $(size "$script")"
expect "response GET $origin/$style 200 [text/css] $(size "$style")"
grep -qF "response GET $origin/icon.svg 200 [image/svg+xml] $(size icon.svg)" "$work/log" || fail "icon.svg"
grep -qF "response GET $origin/manifest.json 200 [application/json] $(size manifest.json)" "$work/log" ||
  fail "manifest.json"
grep -qF "response GET $origin/staticwebapp.config.json 200 [application/json]" "$work/log" ||
  fail "staticwebapp.config.json"
expect "response GET $origin/missing.js 404 [text/plain; charset=utf-8] 9 not found"
expect "response GET kinloom://elsewhere/index.html 404 [text/plain; charset=utf-8] 9 not found"
expect "response GET $origin/store/document 404 [text/plain; charset=utf-8] 14 nothing stored"
expect "response PUT $origin/store/document 200 [text/plain; charset=utf-8] 4 kept"
expect "response GET $origin/store/document 200 [application/json; charset=utf-8] 7 {\"v\":2}"
expect "response GET $origin/store/document-previous 200 [application/json; charset=utf-8] 7 {\"v\":1}"
expect "response GET $origin/store/document 403 [text/plain; charset=utf-8] 9 forbidden"
expect "response PUT $origin/store/document 403 [text/plain; charset=utf-8] 9 forbidden"
expect "response PUT $origin/store/document-previous 405 [text/plain; charset=utf-8] 11 not allowed"
expect "response GET $origin/store/../kinloom.v1 404 [text/plain; charset=utf-8] 9 not found"
expect "response GET $origin/store/snapshots/../../kinloom.v1 404 [text/plain; charset=utf-8] 14 nothing stored"
expect "response PUT $origin/store/document?part=1&parts=2 409 [text/plain; charset=utf-8] 17 part out of order"
grep -qE "^response GET $origin/feed\?url=http%3A%2F%2F127.0.0.1%3A9%2F 502 .*loopback address" "$work/log" ||
  fail "a loopback feed was not refused"
grep -qE "^response GET $origin/feed\?url=file%3A%2F%2F%2Fetc%2Fpasswd 502 .*Only http, https and webcal" "$work/log" ||
  fail "a file feed was not refused"
expect "response GET $origin/feed?url=https%3A%2F%2Fexample.com%2F 403 [text/plain; charset=utf-8] 9 forbidden"
expect "navigation $origin/index.html allowed"
expect "navigation https://example.com/ cancelled"
expect "navigation javascript:alert(1) cancelled"
expect "navigation file:///C:/windows/win.ini cancelled"
expect "navigation data:text/csv,a allowed"
expect "navigation blob:$origin/5c1f allowed"
expect "navigation blob:https://evil.example/5c1f cancelled"
expect "new-window https://example.com/ handled"
expect "new-window $origin/index.html handled"
expect "permission 4 $origin/index.html allow"
expect "permission 4 https://evil.example/ deny"
expect "permission 3 $origin/index.html deny"
expect "permission 2 $origin/index.html deny"
expect "permission-set 4 $origin allow"
expect "save-dialog transactions.csv"
expect "download $saved cancel=0 handled=1"
expect "save-dialog family.json"
expect "download C:\\users\\me\\Downloads\\family.json cancel=1 handled=0"
expect "title (2) Kinloom"
expect "after-close flush-asked=1 window=open visible=0"
expect "after-foreign-message window=open"
[ "$(cat "$local_app_data/Kinloom/documents/kinloom.v1.json")" = '{"v":2}' ] || fail "the document is not in the data folder"
echo "web view: $(wc -l < "$work/log") answers as expected; closed with exit code 0"
