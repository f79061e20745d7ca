#!/usr/bin/env bash
# The reminder service at rest: its memory once it has read a family document, and the CPU it
# uses while it waits, with reminders a day away and a session bus of its own.
#
#   bench/reminder-service-idle.sh [seconds idle] [reminders]    (defaults 60 and 10000)
set -euo pipefail

idle=${1:-60}
count=${2:-10000}
root=$(cd "$(dirname "$0")/.." && pwd)
service=${KINLOOM_REMINDER_SERVICE:-$root/build/kinloom-reminders}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/data/kinloom/documents" "$work/config/autostart"
touch "$work/config/autostart/app.kinloom.Kinloom.Reminders.desktop"
# Reminders spread over the coming year, the first a day away, and a year of other records.
node -e '
  const [count, file] = process.argv.slice(1);
  const day = 86_400_000, now = Date.now();
  const reminders = Array.from({ length: Number(count) }, (_, i) => ({ id: "r" + i, memberId: "m", title: "Reminder " + i,
    datetime: new Date(now + day + (i * 365 * day) / count).toISOString(), repeat: "none", done: false }));
  const transactions = Array.from({ length: 20000 }, (_, i) => ({ id: "t" + i, date: "2026-01-01", type: "expense", amount: 1, note: "x".repeat(40) }));
  require("fs").writeFileSync(file, JSON.stringify({ members: [{ id: "m", name: "Ann" }], reminders, finances: { transactions } }));
' "$count" "$work/data/kinloom/documents/kinloom.v1.json"

XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config dbus-run-session -- bash -c '
  "$0" & pid=$!
  sleep 3
  kb() { awk -v k="$1" "\$1 == k\":\" { print \$2 }" /proc/$pid/smaps_rollup; }
  ticks() { awk "{ print \$14 + \$15 }" /proc/$pid/stat; }
  rss=$(kb Rss); pss=$(kb Pss); before=$(ticks)
  sleep "$1"
  after=$(ticks)
  kill $pid
  echo "$rss $pss $((after - before))"
' "$service" "$idle" >"$work/figures"
read -r rss pss ticks <"$work/figures"
size=$(stat -c %s "$work/data/kinloom/documents/kinloom.v1.json")
echo "document: $count reminders, $((size / 1024)) KiB; after reading it: RSS $rss KiB, PSS $pss KiB; CPU over ${idle} s idle: $((ticks * 10)) ms"
