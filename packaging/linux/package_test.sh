#!/usr/bin/env bash
# Checks the Debian package the way a distribution does (lintian, desktop-file-validate, appstreamcli),
# then installs it on this machine with apt-get, opens the installed program's window, and purges it.
#
#   package_test.sh <path to kinloom_<version>_amd64.deb>
#
# Installs as root (through sudo otherwise). The package is purged on every way out of this script.
set -euo pipefail

deb=$(realpath "${1:?usage: package_test.sh <path to the .deb>}")
here=$(dirname "$(realpath "$0")")
app_id=app.kinloom.Kinloom
for tool in dpkg-deb apt-get lintian desktop-file-validate appstreamcli Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "package_test: $tool is not installed" >&2; exit 1; }
done
sudo=$([[ $(id -u) == 0 ]] || echo sudo)
apt_get() { $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y -qq "$@"; }

# Installed by whoever ran this and not by us: purging it would be a surprise.
if dpkg-query -W -f='${Status}' kinloom 2>/dev/null | grep -q 'installed\|config-files'; then
  echo "package_test: kinloom is already installed here; remove it first (apt-get purge kinloom)" >&2
  exit 1
fi

work=$(mktemp -d)
xvfb_pid=
host_pid=
installed=

cleanup() {
  local status=$?
  [[ -n $host_pid ]] && kill -KILL "$host_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  [[ -n $installed ]] && { apt_get purge kinloom >/dev/null 2>&1 || echo "package_test: could not purge kinloom" >&2; }
  rm -rf "$work" 2>/dev/null || { sleep 1 && rm -rf "$work"; } || true
  exit "$status"
}
trap cleanup EXIT

step() { echo "== $*"; }
fail() {
  echo "FAIL: $*" >&2
  [[ -s $work/host.err ]] && sed 's/^/  kinloom: /' "$work/host.err" >&2
  exit 1
}
# shellcheck source=scripts/wait_for.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wait_for.sh"

# Everything the package installs, folders included: nothing more, nothing less.
expected_files() {
  cat <<EOF
/usr
/usr/bin
/usr/bin/kinloom
/usr/bin/kinloom-reminders
/usr/share
/usr/share/applications
/usr/share/applications/$app_id.desktop
/usr/share/doc
/usr/share/doc/kinloom
/usr/share/doc/kinloom/changelog.gz
/usr/share/doc/kinloom/copyright
/usr/share/icons
/usr/share/icons/hicolor
/usr/share/icons/hicolor/128x128
/usr/share/icons/hicolor/128x128/apps
/usr/share/icons/hicolor/128x128/apps/$app_id.png
/usr/share/icons/hicolor/256x256
/usr/share/icons/hicolor/256x256/apps
/usr/share/icons/hicolor/256x256/apps/$app_id.png
/usr/share/icons/hicolor/32x32
/usr/share/icons/hicolor/32x32/apps
/usr/share/icons/hicolor/32x32/apps/$app_id.png
/usr/share/icons/hicolor/scalable
/usr/share/icons/hicolor/scalable/apps
/usr/share/icons/hicolor/scalable/apps/$app_id.svg
/usr/share/man
/usr/share/man/man1
/usr/share/man/man1/kinloom-reminders.1.gz
/usr/share/man/man1/kinloom.1.gz
/usr/share/metainfo
/usr/share/metainfo/$app_id.metainfo.xml
EOF
}

# --- the package as a distribution checks it ---------------------------------------------
step "lintian finds no error and no warning"
lintian --fail-on error,warning "$deb" 2> >(grep -v 'running with root privileges' >&2) ||
  fail "lintian reported the problems above"

step "the control fields"
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == kinloom && $(field Architecture) == amd64 ]] || fail "not kinloom for amd64"
[[ $(field Section) == utils && $(field Priority) == optional ]] || fail "section or priority missing"
[[ -n $(field Maintainer) ]] || fail "no maintainer"
# Worked out from the binary, so the libraries it links must be there.
for library in libgtk-3-0 libwebkit2gtk-4.1-0 libsoup-3.0-0 libbrotli1; do
  grep -q "\b$library\b" <<<"$(field Depends)" || fail "Depends lacks $library: $(field Depends)"
done

step "the files inside: root-owned, 0755 for folders and programs, 0644 for the rest"
dpkg-deb -c "$deb" | awk '
  $1 ~ /^d/ && $1 != "drwxr-xr-x" { print; bad = 1 }
  $1 ~ /^-/ && $6 ~ /^\.\/usr\/bin\// && $1 != "-rwxr-xr-x" { print; bad = 1 }
  $1 ~ /^-/ && $6 !~ /^\.\/usr\/bin\// && $1 != "-rw-r--r--" { print; bad = 1 }
  $2 != "root/root" { print; bad = 1 }
  END { exit bad }' >&2 || fail "files above have the wrong owner or mode"

dpkg-deb -x "$deb" "$work/unpacked"
step "desktop-file-validate accepts the entry"
desktop-file-validate "$work/unpacked/usr/share/applications/$app_id.desktop" || fail "desktop entry"

step "appstreamcli accepts the metadata"
metainfo=$work/unpacked/usr/share/metainfo/$app_id.metainfo.xml
appstreamcli validate --no-net "$metainfo" || fail "AppStream metadata"
# The release in the metadata is the package's.
grep -q "<release version=\"$(field Version)\"" "$metainfo" || fail "no release $(field Version) in the metadata"

step "each screenshot the metadata names is in the repository, at the size it states"
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8 }'; }
shots=$(grep -o '<image [^>]*>[^<]*' "$metainfo")
[[ $(wc -l <<<"$shots") == 3 ]] || fail "expected three screenshots, got: $shots"
while read -r shot; do
  name=$(basename "${shot##*>}")
  size=$(sed -E 's/.*width="([0-9]+)" height="([0-9]+)".*/\1x\2/' <<<"$shot")
  file=$here/screenshots/$name
  [[ -f $file ]] || fail "screenshot $name is not in packaging/linux/screenshots/"
  [[ $(png_size "$file") == "$size" ]] || fail "$name is $(png_size "$file"), the metadata says $size"
done <<<"$shots"

# --- installed with the system's own tool -------------------------------------------------
step "apt-get installs the package"
installed=yes
apt_get install "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get install"; }

step "dpkg -L lists what is expected and nothing more"
diff <(expected_files | sort) <(dpkg -L kinloom | grep -v '^/\.$' | sort) >&2 || fail "installed files differ (< expected, > installed)"

step "the installed program opens its window with a fresh data folder"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for 15 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")" GDK_BACKEND=x11 NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
unset WAYLAND_DISPLAY
export XDG_RUNTIME_DIR=$work/runtime XDG_DATA_HOME=$work/home/data XDG_CACHE_HOME=$work/home/cache
export XDG_CONFIG_HOME=$work/home/config
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME"
document=$XDG_DATA_HOME/kinloom/documents/kinloom.v1.json

# The title is the page's: it is there once the embedded app has started. A failed X connection at
# start happens now and then; the process ending ends the wait too.
window_shown() {
  [[ -n $(xdotool search --all --onlyvisible --pid "$host_pid" --name '^Kinloom$' 2>/dev/null) ]] ||
    ! kill -0 "$host_pid" 2>/dev/null
}
for attempt in 1 2 3; do
  /usr/bin/kinloom >/dev/null 2>"$work/host.err" &
  host_pid=$!
  wait_for 30 window_shown || fail "no visible window named Kinloom within 30 s"
  kill -0 "$host_pid" 2>/dev/null && break
  grep -q "cannot open display" "$work/host.err" && ((attempt < 3)) || fail "the installed program ended at start"
done
wait_for 30 test -s "$document" || fail "the family document was not saved to $document"
kill -TERM "$host_pid"
status=0
wait "$host_pid" || status=$?
host_pid=
((status == 0)) || fail "exit code $status after SIGTERM (expected 0)"

# --- purged without a trace, the family's data kept ------------------------------------------
data_listing() { (cd "$XDG_DATA_HOME/kinloom/documents" && find . -type f -exec sha256sum {} + | sort); }
before=$(data_listing)
step "apt-get purge removes every file of the package"
apt_get purge kinloom >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get purge"; }
installed=
if dpkg-query -W kinloom >/dev/null 2>&1; then fail "dpkg still knows kinloom after the purge"; fi
# Shared folders such as /usr/share/icons stay for other packages; the package's own must be gone.
left=$(expected_files | while read -r path; do
  if [[ -e $path && ! -d $path ]] || [[ $path == /usr/share/doc/kinloom && -e $path ]]; then echo "$path"; fi
done)
[[ -z $left ]] || fail "left behind: $left"

step "the family's data folder is untouched"
[[ $(data_listing) == "$before" && -n $before ]] || fail "the data folder changed on purge"

echo "package test passed"
