#!/usr/bin/env bash
# Starts the host under a private X server and checks its window, its exit, and what the page
# keeps in local storage across runs.
#
#   window_test.sh <path to the kinloom binary>
#
# Needs Xvfb, xdotool, xwininfo and xprop (x11-utils), sqlite3 and node.
set -euo pipefail

host=${1:?usage: window_test.sh <path to the kinloom binary>}
for tool in Xvfb xdotool xwininfo xprop sqlite3 node; do
  command -v "$tool" >/dev/null || { echo "window_test: $tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=
host_pids=()

cleanup() {
  local status=$?
  for pid in "${host_pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  # WebKit's helper processes can outlive the host by a moment and still write their caches.
  rm -rf "$work" 2>/dev/null || { sleep 1 && rm -rf "$work"; } || true
  exit "$status"
}
trap cleanup EXIT

step() { echo "== $*"; }

fail() {
  echo "FAIL: $*" >&2
  for log in "$work"/host-*.err; do
    [[ -s $log ]] && sed "s|^|  $(basename "$log"): |" "$log" >&2
  done
  exit 1
}

# shellcheck source=scripts/wait_for.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wait_for.sh"

is_running() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) && [[ $state != Z* ]]
}

# --- a private X server on a display number of its own choosing ---------------------------
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for 15 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"
export GDK_BACKEND=x11 NO_AT_BRIDGE=1
unset WAYLAND_DISPLAY
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# use_profile <name>: a fresh user data and cache directory, kept between runs of that name.
use_profile() {
  export XDG_DATA_HOME="$work/$1/data" XDG_CACHE_HOME="$work/$1/cache"
  export XDG_CONFIG_HOME="$work/$1/config"
  mkdir -p "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME"
  storage="$XDG_DATA_HOME/kinloom/localstorage/kinloom_localhost_0.localstorage"
}

# The title is "Kinloom" until the page counts open reminders into it.
window_name='^Kinloom$'
visible_window_of() {
  { xdotool search --all --onlyvisible --pid "$1" --name "$window_name" 2>/dev/null || true; } | head -n1
}

has_window() { [[ -n $(visible_window_of "$1") ]] || ! is_running "$1"; }

# launch [args...]: starts a copy of the host; sets `pid` and `window`. Retries when the X
# connection fails at start, which happens now and then with quick successive launches.
launch() {
  local attempt log
  for attempt in 1 2 3; do
    log="$work/host-${#host_pids[@]}.err"
    "$host" "$@" >/dev/null 2>"$log" &
    pid=$!
    host_pids+=("$pid")
    wait_for 30 has_window "$pid" || fail "no visible window named Kinloom within 30 s"
    window=$(visible_window_of "$pid")
    [[ -n $window ]] && return 0
    grep -q "cannot open display" "$log" || fail "the host ended at start"
    echo "   display not opened, launching again"
  done
  fail "the display could not be opened in $attempt attempts"
}

# stop <pid>: SIGTERM must close the window and end the process with code 0.
stop() {
  local status=0 watchdog
  kill -TERM "$1"
  (sleep 15 && kill -KILL "$1" 2>/dev/null) &
  watchdog=$!
  wait "$1" || status=$?
  kill "$watchdog" 2>/dev/null || true
  wait "$watchdog" 2>/dev/null || true
  ((status == 0)) || fail "exit code $status after SIGTERM (expected 0)"
}

expect_main_window() {
  local info
  info=$(xwininfo -id "$window")
  [[ $(awk '/^ *Width:/ {print $2}' <<<"$info") == 1200 ]] || fail "window width is not 1200: $info"
  [[ $(awk '/^ *Height:/ {print $2}' <<<"$info") == 800 ]] || fail "window height is not 800: $info"
  xprop -id "$window" WM_NORMAL_HINTS | grep -q "program specified minimum size: 480 by 600" ||
    fail "minimum size is not 480 by 600: $(xprop -id "$window" WM_NORMAL_HINTS)"
}

# Reads wait until WebKit has opened the database (it switches it to write-ahead logging then),
# so the test never holds the file while WebKit sets it up.
storage_open() { [[ -e $storage-wal ]]; }

# item <key>: the stored value of a local storage key as UTF-8 (stored as UTF-16LE).
item() {
  local hex
  storage_open || return 1
  hex=$(sqlite3 -cmd ".timeout 2000" "$storage" \
    "select hex(value) from ItemTable where key = '$1'" 2>/dev/null) || return 1
  node -e 'process.stdout.write(Buffer.from(process.argv[1], "hex").toString("utf16le"))' "$hex"
}

# Checks the stored family document is the default one; prints its category ids.
default_document_ids() {
  item kinloom.v1 | node -e '
    const assert = require("node:assert/strict");
    let text = "";
    process.stdin.on("data", (d) => (text += d)).on("end", () => {
      const doc = JSON.parse(text);
      assert.deepEqual(Object.keys(doc).sort(), ["activities", "choreLog", "chores", "education",
        "feeds", "finances", "goals", "members", "reminders", "settings", "sharing",
        "shopping"]);
      for (const key of ["members", "activities", "goals", "reminders", "chores", "choreLog",
        "shopping", "feeds"]) assert.deepEqual(doc[key], [], key);
      assert.equal(doc.finances.monthlyIncome, 0);
      assert.deepEqual(doc.finances.transactions, []);
      assert.deepEqual(doc.finances.categories.map((c) => c.name),
        ["Housing", "Groceries", "Kids", "Transport", "Fun"]);
      const ids = doc.finances.categories.map((c) => c.id);
      assert.ok(ids.every((id) => typeof id === "string" && id !== ""));
      assert.equal(new Set(ids).size, 5);
      assert.equal(doc.sharing.active, false);
      assert.equal(doc.settings.remindersAsked, false);
      console.log(ids.join(" "));
    });' 2>/dev/null
}

has_default_document() { default_document_ids >/dev/null; }

unreadable_copies() {
  storage_open || return 1
  sqlite3 -cmd ".timeout 2000" "$storage" \
    "select key from ItemTable where key like 'kinloom.v1.unreadable.%'" 2>/dev/null
}

# --- first start: window, default document, exit on SIGTERM ------------------------------
use_profile first
step "first start shows the main window"
launch
expect_main_window
step "the default family document reaches local storage"
wait_for 30 has_default_document || fail "no default document under kinloom.v1: '$(item kinloom.v1 || true)'"
first_ids=$(default_document_ids)
step "SIGTERM ends it with exit code 0"
stop "$pid"

# --- second start, with arguments, beside another copy -----------------------------------
step "a second start with arguments behaves the same and keeps the document"
launch --foo bar
first_pid=$pid
expect_main_window
wait_for 30 has_default_document || fail "document lost on the second start"
# Polled: a read can meet the page's write of the same document under way.
same_ids() { [[ $(default_document_ids) == "$first_ids" ]]; }
wait_for 10 same_ids || fail "category ids changed: '$first_ids' became '$(default_document_ids)'"
step "two copies can run at once"
launch
expect_main_window
stop "$pid"
stop "$first_pid"

# seed <key> <text>: writes one local storage item before the host starts.
seed() {
  local hex
  mkdir -p "$(dirname "$storage")"
  hex=$(node -e 'process.stdout.write(Buffer.from(process.argv[1], "utf16le").toString("hex"))' "$2")
  # WebKit compares the table's schema text with its own and starts over on any difference.
  local schema="CREATE TABLE IF NOT EXISTS ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB NOT NULL ON CONFLICT FAIL)"
  sqlite3 "$storage" "$schema; insert into ItemTable values ('$1', X'$hex');"
}

# --- the window title follows the page title ----------------------------------------------
use_profile reminders
step "two open reminders show in the window title"
reminder() { echo "{\"id\":\"$1\",\"memberId\":\"\",\"title\":\"$1\",\"datetime\":\"2026-01-01T09:00:00.000Z\",\"repeat\":\"none\",\"done\":$2}"; }
seed kinloom.v1 "{\"reminders\":[$(reminder a false),$(reminder b true),$(reminder c false)]}"
window_name='Kinloom$'
launch
title_is() { [[ $(xdotool getwindowname "$window" 2>/dev/null) == "$1" ]]; }
wait_for 30 title_is "(2) Kinloom" || fail "window title is '$(xdotool getwindowname "$window")', not '(2) Kinloom'"
stop "$pid"
window_name='^Kinloom$'

# --- unreadable stored text is kept aside and replaced by the default ---------------------
use_profile unreadable
step "unreadable stored text is kept aside, the program starts with the default document"
seed kinloom.v1 "{not json"
launch
expect_main_window
wait_for 30 has_default_document || fail "no default document after unreadable text: '$(item kinloom.v1 || true)'"
copies=$(unreadable_copies)
[[ $(wc -l <<<"$copies") == 1 && -n $copies ]] || fail "expected one kinloom.v1.unreadable.* key, got '$copies'"
[[ $(item "$copies") == "{not json" ]] || fail "$copies holds '$(item "$copies")', not the unreadable text"
stop "$pid"

echo "window test passed"
