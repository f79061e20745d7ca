#!/usr/bin/env bash
# Remakes the screenshots the AppStream metadata names (packaging/linux/screenshots/): the release
# build's real window under a private X server, on a small family dated around today, captured on the
# home screen, the calendar and the finances.
#
#   packaging/linux/screenshots.sh [path to the kinloom binary, default build-release/kinloom]
#
# Needs Xvfb, xdotool, node and Debian's python3-gi with GTK's introspection data (gir1.2-gtk-3.0).
set -euo pipefail

here=$(dirname "$(realpath "$0")")
host=$(realpath "${1:-$here/../../build-release/kinloom}")
out=$here/screenshots
for tool in Xvfb xdotool node /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "screenshots: $tool is not installed" >&2; exit 1; }
done
[[ -x $host ]] || { echo "screenshots: no program at $host (make package builds one)" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=
host_pid=
cleanup() {
  [[ -n $host_pid ]] && kill -KILL "$host_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work" 2>/dev/null || { sleep 1 && rm -rf "$work"; } || true
}
trap cleanup EXIT

# shellcheck source=scripts/wait_for.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wait_for.sh"

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for 15 test -s "$work/display" || { echo "screenshots: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")" GDK_BACKEND=x11 NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
unset WAYLAND_DISPLAY
export XDG_RUNTIME_DIR=$work/runtime XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$XDG_DATA_HOME/kinloom/documents" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME"
node "$here/family.mjs" >"$XDG_DATA_HOME/kinloom/documents/kinloom.v1.json"

# Under Xvfb, what WebKit composites with GL never reaches the screen's pixels; drawn without
# compositing, the same page is there to capture.
WEBKIT_DISABLE_COMPOSITING_MODE=1 "$host" >/dev/null 2>"$work/host.err" &
host_pid=$!
# Reminders due count into the title ("(1) Kinloom"), so any title ending in Kinloom will do.
window_of() { xdotool search --all --onlyvisible --pid "$host_pid" --name 'Kinloom$' 2>/dev/null | head -n1; }
has_window() { [[ -n $(window_of) ]]; }
wait_for 30 has_window || { cat "$work/host.err" >&2; echo "screenshots: no window" >&2; exit 1; }
window=$(window_of)

# capture <name>: the window's pixels, as drawn, into screenshots/<name>.png.
capture() {
  sleep 4 # the section's first paint and its fonts
  /usr/bin/python3 - "$window" "$out/$1.png" <<'EOF'
import sys
import gi
gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkX11

# Read from the screen, not the window: the web view may draw into a surface of its own.
window = GdkX11.X11Window.foreign_new_for_display(Gdk.Display.get_default(), int(sys.argv[1]))
_, x, y = window.get_origin()
pixbuf = Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(), x, y, window.get_width(), window.get_height())
pixbuf.savev(sys.argv[2], "png", ["compression"], ["9"])
EOF
  echo "screenshots: $1.png"
}

# open_section <label> <x> <y>: clicks a section in the sidebar, at its place in the 1200 by 800 window.
open_section() {
  xdotool mousemove --window "$window" "$2" "$3" click 1
  xdotool mousemove --window "$window" 1190 790
}

mkdir -p "$out"
capture home
open_section Calendar 80 140
capture calendar
open_section Finances 80 316
capture finances

kill -TERM "$host_pid"
wait "$host_pid" || true
host_pid=
