#!/usr/bin/env bash
# Host cold start against the smallest program that could do the same: the release host and a bare
# WebKitGTK view whose tiny page reads the same document through a custom scheme and titles its
# window "(n) Kinloom" after the open reminders, started alternately RUNS times each, with fresh user
# data, under a private X server. For each run:
# - exec to the window titled "(n) Kinloom", seen by polling the X server's window names;
# - the peak PSS of the whole process tree (the program and every descendant: WebKit's web and
#   network processes), sampled from /proc/<pid>/smaps_rollup from exec until the start's work is
#   done: at least a second after the title, and then until the tree has been quiet for half a second
#   (what the page does once titled, such as writing back a document it brought up to date, counts).
# Three documents: a small one with two open reminders, and about 5 MB and 25 MB of a family's history
# (e2e/support/largeDocument.ts). Prints the medians and records them in bench/RESULTS.md under
# "## Host cold start".
#
#   bench/host-cold-start.sh [runs]      (default 9; KINLOOM_BENCH_BUILD picks the build folder,
#                                         KINLOOM_BENCH_DOCUMENTS="small 5MB 25MB" which documents)
set -euo pipefail

runs=${1:-9}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KINLOOM_BENCH_BUILD:-$root/build/bench}
documents=${KINLOOM_BENCH_DOCUMENTS:-small 5MB 25MB}
results="$root/bench/RESULTS.md"
settle_us=1000000
# Quiet: at most this many clock ticks of CPU (the tree's, over half a second); given up after 20 s.
quiet_ticks=2
quiet_limit_us=20000000

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKINLOOM_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target kinloom kinloom-bare-view >/dev/null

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

now_us() { echo "${EPOCHREALTIME/./}"; }

# The peaks of one run, in KiB: the whole tree, the program itself, web processes, network process;
# and the CPU time the tree has used so far, in clock ticks.
peak_total=0 peak_host=0 peak_web=0 peak_network=0 cpu_ticks=0
# sample_tree <pid>: one reading of the tree's PSS, kept where it beats the run's peaks, and of its
# CPU time. Builtins only, so that sampling forks nothing beside the programs under test.
sample_tree() {
  local -a queue=("$1") kids stat
  local pid name key value children total=0 host=0 web=0 network=0 cpu=0
  while ((${#queue[@]})); do
    pid=${queue[0]}
    queue=("${queue[@]:1}")
    for children in /proc/"$pid"/task/*/children; do
      kids=()
      read -r -a kids 2>/dev/null <"$children" || true
      queue+=("${kids[@]}")
    done
    name=
    read -r name 2>/dev/null </proc/"$pid"/comm || true
    stat=()
    read -r -a stat 2>/dev/null </proc/"$pid"/stat || true
    ((${#stat[@]} > 14)) && cpu=$((cpu + stat[13] + stat[14]))
    value=0
    while read -r key value _; do
      [[ $key == Pss: ]] && break
      value=0
    done 2>/dev/null </proc/"$pid"/smaps_rollup || true
    total=$((total + value))
    case $name in
      WebKitWebProces*) web=$((web + value)) ;;
      WebKitNetworkPr*) network=$((network + value)) ;;
      *) [[ $pid == "$1" ]] && host=$value ;;
    esac
  done
  ((total > peak_total)) && peak_total=$total
  ((host > peak_host)) && peak_host=$host
  ((web > peak_web)) && peak_web=$web
  ((network > peak_network)) && peak_network=$network
  cpu_ticks=$cpu
  return 0
}

# run_once <binary> <document> <open reminders>: prints "ms total host web network cpu watched" (PSS
# in KiB, CPU time of the tree at the title in ms, how long memory was watched after the title in ms).
run_once() {
  local binary=$1 document=$2 title="^\\($3\\) Kinloom\$"
  local profile start pid seen= tick=0 until cpu_ms watched
  profile=$(mktemp -d "$work/profile.XXXX")
  mkdir -p "$profile/data/kinloom/documents"
  cp "$document" "$profile/data/kinloom/documents/kinloom.v1.json"
  peak_total=0 peak_host=0 peak_web=0 peak_network=0 cpu_ticks=0
  start=$(now_us)
  XDG_DATA_HOME="$profile/data" XDG_CACHE_HOME="$profile/cache" \
    KINLOOM_BARE_DOCUMENT="$profile/data/kinloom/documents/kinloom.v1.json" \
    "$binary" >/dev/null 2>"$profile/err" &
  pid=$!
  # Up to two minutes, and only while the program runs.
  while kill -0 "$pid" 2>/dev/null && (($(now_us) - start < 120000000)); do
    ((tick++ % 4 == 0)) && sample_tree "$pid"
    if xdotool search --name "$title" >/dev/null 2>&1; then
      seen=$(now_us)
      sample_tree "$pid"
      cpu_ms=$((cpu_ticks * 1000 / $(getconf CLK_TCK)))
      break
    fi
    sleep 0.005
  done
  if [[ -n $seen ]]; then
    # Samples every 50 ms; the CPU of the last ten tells whether the last half second was quiet.
    local -a recent=()
    until=$((seen + settle_us))
    while kill -0 "$pid" 2>/dev/null && (($(now_us) - seen < quiet_limit_us)); do
      sample_tree "$pid"
      recent+=("$cpu_ticks")
      ((${#recent[@]} > 11)) && recent=("${recent[@]:1}")
      if (($(now_us) >= until && ${#recent[@]} == 11 && recent[10] - recent[0] <= quiet_ticks)); then
        break
      fi
      sleep 0.05
    done
    watched=$(now_us)
  fi
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if [[ -z $seen ]]; then
    echo "benchmark: $binary never showed the title: $(cat "$profile/err")" >&2
    rm -rf "$profile" 2>/dev/null || true
    return 1
  fi
  rm -rf "$profile" 2>/dev/null || true
  echo "$(((seen - start) / 1000)) $peak_total $peak_host $peak_web $peak_network $cpu_ms $(((watched - seen) / 1000))"
}

# measure <binary> <document> <open reminders>: one run, tried again up to twice when the program
# fails to start (a launch under Xvfb rarely cannot open the display).
measure() {
  local attempt
  for attempt in 1 2 3; do
    run_once "$@" && return 0
  done
  return 1
}

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
# column <n> <file>: the median of a column of the runs file.
column_median() { awk -v c="$1" '{print $c}' "$2" | median; }
mib() { awk -v k="$1" 'BEGIN {printf "%.0f", k / 1024}'; }
ratio() { awk -v h="$1" -v b="$2" 'BEGIN {printf "%.2f", h / b}'; }

write_document() {
  local name=$1 file=$2
  if [[ $name == small ]]; then
    # A family of two with two open reminders and one done.
    cat >"$file" <<'JSON'
{"members":[{"id":"m1","name":"Ann","role":"parent","age":"","color":"#6366f1"},{"id":"m2","name":"Bo","role":"kid","age":"","color":"#ec4899"}],
"reminders":[{"id":"r1","memberId":"m1","title":"Dentist","datetime":"2030-01-01T09:00:00.000Z","repeat":"none","done":false},
{"id":"r2","memberId":"m2","title":"Library books","datetime":"2030-01-02T09:00:00.000Z","repeat":"none","done":false},
{"id":"r3","memberId":"m1","title":"Bins","datetime":"2020-01-02T09:00:00.000Z","repeat":"none","done":true}],
"settings":{"remindersAsked":true,"notificationsAllowed":false}}
JSON
    echo 2
  else
    (cd "$root" && node_modules/.bin/jiti bench/support/writeDocument.ts "$((${name%MB} * 1000000))" "$file")
  fi
}

tables=
for name in $documents; do
  document="$work/$name.json"
  open=$(write_document "$name" "$document")
  bytes=$(stat -c %s "$document")
  load_before=$(cut -d' ' -f1 /proc/loadavg)
  : >"$work/host.runs"
  : >"$work/bare.runs"
  for _ in $(seq "$runs"); do
    # Alternate the two so that drift in the machine's load hits both alike.
    measure "$build/kinloom" "$document" "$open" >>"$work/host.runs"
    measure "$build/kinloom-bare-view" "$document" "$open" >>"$work/bare.runs"
  done
  load_after=$(cut -d' ' -f1 /proc/loadavg)
  declare -A m=()
  for who in host bare; do
    for c in 1 2 3 4 5 6; do m[$who$c]=$(column_median "$c" "$work/$who.runs"); done
  done
  tables+="
**$name document** ($(printf "%'d" "$bytes") bytes, $open open reminders); one-minute load average $load_before before, $load_after after.

| program | exec → titled window (ms) | peak PSS, tree (MiB) | the program | web process | network process | CPU to the title (ms) |
|---|---|---|---|---|---|---|
| kinloom (release) | ${m[host1]} | $(mib "${m[host2]}") | $(mib "${m[host3]}") | $(mib "${m[host4]}") | $(mib "${m[host5]}") | ${m[host6]} |
| bare view | ${m[bare1]} | $(mib "${m[bare2]}") | $(mib "${m[bare3]}") | $(mib "${m[bare4]}") | $(mib "${m[bare5]}") | ${m[bare6]} |
| ratio | $(ratio "${m[host1]}" "${m[bare1]}") | $(ratio "${m[host2]}" "${m[bare2]}") | | | | $(ratio "${m[host6]}" "${m[bare6]}") |

Runs (ms): kinloom $(awk '{printf "%s ", $1}' "$work/host.runs"); bare $(awk '{printf "%s ", $1}' "$work/bare.runs").
Peak PSS of the tree (MiB): kinloom $(awk '{printf "%.0f ", $2 / 1024}' "$work/host.runs"); bare $(awk '{printf "%.0f ", $2 / 1024}' "$work/bare.runs").
Watched after the title until quiet (ms): kinloom $(awk '{printf "%s ", $7}' "$work/host.runs"); bare $(awk '{printf "%s ", $7}' "$work/bare.runs").
"
done

section=$(cat <<SECTION
## Host cold start

\`bench/host-cold-start.sh $runs\`: the release host against a bare WebKitGTK view (\`bench/bare_view.cpp\`) whose tiny
page fetches the same document from a custom scheme and sets the title, started alternately, each with fresh user data
under Xvfb. Time is exec to the window titled "(n) Kinloom" (X window names polled every 5 ms); memory is the peak
PSS of the process tree (the program, WebKit's web and network processes) from exec until the start's work is done (at least a second after the title, then until the tree has used at most 20 ms of CPU in half a second),
from \`/proc/<pid>/smaps_rollup\`; CPU is the user and system time of the whole tree at the title, which the machine's
load disturbs far less than the time. Each column is the median of $runs runs, so the parts need not add up to the tree.
$tables
Recorded $(date -u +%Y-%m-%d) on $(nproc) CPUs, WebKitGTK $(pkg-config --modversion webkit2gtk-4.1). Before this
measure, the host took 1.25× the bare view's time to the title (1,764 ms against 1,408 ms, 2026-12-15, small document),
and an outside measure found 1.38× the time and 1.22× the peak PSS (333 MiB against 273 MiB).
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
