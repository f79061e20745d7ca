#!/usr/bin/env bash
# Host cold start, for the host and for a bare WebKitGTK view, each started RUNS times with fresh
# user data under a private X server, alternating:
# - exec to the page's first paint;
# - exec to the drawn data: the window titled "(2) Kinloom" by a small document with two open
#   reminders, for the release host and for a bare view whose tiny page reads the same document and
#   sets the title.
# Prints the medians and records them in bench/RESULTS.md under "## Host cold start".
#
#   bench/host-cold-start.sh [runs]      (default 10; KINLOOM_BENCH_BUILD picks the build folder)
set -euo pipefail

runs=${1:-10}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KINLOOM_BENCH_BUILD:-$root/build/bench}
results="$root/bench/RESULTS.md"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKINLOOM_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target kinloom kinloom-bench kinloom-bare-view >/dev/null

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work" 2>/dev/null || { sleep 1 && rm -rf "$work"; } || true
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 150); do [[ -s $work/display ]] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")" GDK_BACKEND=x11 NO_AT_BRIDGE=1
unset WAYLAND_DISPLAY

# one_run <binary>: milliseconds from exec to first paint, with empty data and cache folders.
one_run() {
  local profile start painted attempt
  for attempt in 1 2 3; do
    profile=$(mktemp -d "$work/profile.XXXX")
    start=$(date +%s%N)
    painted=$(XDG_DATA_HOME="$profile/data" XDG_CACHE_HOME="$profile/cache" \
      timeout 60 "$1" 2>"$profile/err" | awk '/^first-paint-realtime-ns / {print $2}') || true
    if [[ -n $painted ]]; then
      echo $(((painted - start) / 1000000))
      return 0
    fi
  done
  echo "benchmark: $1 never reported a paint: $(cat "$profile/err")" >&2
  return 1
}

# The small document: a family of two with two open reminders and one done.
cat >"$work/document.json" <<'JSON'
{"members":[{"id":"m1","name":"Ann","role":"parent","age":"","color":"#6366f1"},{"id":"m2","name":"Bo","role":"kid","age":"","color":"#ec4899"}],
"reminders":[{"id":"r1","memberId":"m1","title":"Dentist","datetime":"2030-01-01T09:00:00.000Z","repeat":"none","done":false},
{"id":"r2","memberId":"m2","title":"Library books","datetime":"2030-01-02T09:00:00.000Z","repeat":"none","done":false},
{"id":"r3","memberId":"m1","title":"Bins","datetime":"2020-01-02T09:00:00.000Z","repeat":"none","done":true}],
"settings":{"remindersAsked":true,"notificationsAllowed":false}}
JSON

# title_run <binary>: milliseconds from exec to a window titled "(2) Kinloom", with the document
# in place (the host's data folder; the bare view is told the file) and empty cache folders.
title_run() {
  local profile start pid seen=
  profile=$(mktemp -d "$work/profile.XXXX")
  mkdir -p "$profile/data/kinloom/documents"
  cp "$work/document.json" "$profile/data/kinloom/documents/kinloom.v1.json"
  start=$(date +%s%N)
  XDG_DATA_HOME="$profile/data" XDG_CACHE_HOME="$profile/cache" KINLOOM_BARE_DOCUMENT="$work/document.json" \
    "$1" >/dev/null 2>"$profile/err" &
  pid=$!
  # Up to a minute, and only while the program runs.
  while kill -0 "$pid" 2>/dev/null && (($(date +%s%N) - start < 60000000000)); do
    if xdotool search --name '^\(2\) Kinloom$' >/dev/null 2>&1; then
      seen=$(date +%s%N)
      break
    fi
    sleep 0.005
  done
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if [[ -z $seen ]]; then
    echo "benchmark: $1 never showed the title: $(cat "$profile/err")" >&2
    return 1
  fi
  echo $(((seen - start) / 1000000))
}

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

host_times=()
bare_times=()
for _ in $(seq "$runs"); do
  # Alternate the two so that drift in the machine's load hits both alike.
  host_times+=("$(one_run "$build/kinloom-bench")")
  bare_times+=("$(one_run "$build/kinloom-bare-view")")
done
drawn_times=()
bare_drawn_times=()
for _ in $(seq "$runs"); do
  drawn_times+=("$(title_run "$build/kinloom")")
  bare_drawn_times+=("$(title_run "$build/kinloom-bare-view")")
done
drawn_median=$(printf '%s\n' "${drawn_times[@]}" | median)
bare_drawn_median=$(printf '%s\n' "${bare_drawn_times[@]}" | median)
drawn_ratio=$(awk -v h="$drawn_median" -v b="$bare_drawn_median" 'BEGIN {printf "%.2f", h / b}')
host_median=$(printf '%s\n' "${host_times[@]}" | median)
bare_median=$(printf '%s\n' "${bare_times[@]}" | median)
ratio=$(awk -v h="$host_median" -v b="$bare_median" 'BEGIN {printf "%.2f", h / b}')

section=$(cat <<SECTION
## Host cold start

Exec to the page's first paint (two animation frames after the load finished), under Xvfb with
fresh user data each run; median of $runs runs. Measured by \`bench/host-cold-start.sh\`.

| program | median (ms) | runs (ms) |
|---|---|---|
| kinloom host, embedded app | $host_median | ${host_times[*]} |
| bare WebKitGTK view, empty page | $bare_median | ${bare_times[*]} |
| ratio host / bare | $ratio | |

Exec to the drawn data: the window titled "(2) Kinloom" from a small document with two open reminders, seen by
polling the X server's window names every 5 ms; median of $runs runs.

| program | median (ms) | runs (ms) |
|---|---|---|
| kinloom host (release build), document in its data folder | $drawn_median | ${drawn_times[*]} |
| bare WebKitGTK view, tiny page that reads the document and sets the title | $bare_drawn_median | ${bare_drawn_times[*]} |
| ratio host / bare | $drawn_ratio | |

Recorded $(date -u +%Y-%m-%d) on $(nproc) CPUs, one-minute load average $(cut -d' ' -f1 /proc/loadavg) at the end, WebKitGTK $(pkg-config --modversion webkit2gtk-4.1).
SECTION
)
echo "$section"

# Replace our section (up to the next "## " heading) and leave every other section alone.
touch "$results"
SECTION_TEXT="$section" node -e '
  const fs = require("node:fs");
  const file = process.argv[1];
  const section = process.env.SECTION_TEXT.trimEnd() + "\n";
  let text = fs.readFileSync(file, "utf8");
  if (!text.trim()) text = "# Benchmark results\n";
  const start = text.search(/^## Host cold start\s*$/m);
  if (start < 0) {
    text = text.trimEnd() + "\n\n" + section;
  } else {
    const rest = text.slice(start + 1);
    const next = rest.search(/^## /m);
    const end = next < 0 ? text.length : start + 1 + next;
    text = text.slice(0, start) + section + (next < 0 ? "" : "\n" + text.slice(end));
  }
  fs.writeFileSync(file, text);
' "$results"
