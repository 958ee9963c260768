#!/usr/bin/env bash
# The Debian package as a user gets it: built by CPack, accepted by lintian,
# unpacked, and run by an ordinary user from the root-owned folder it
# unpacks to. That user's settings land in ~/.config/Vellumor/ (owner-only),
# no error box appears, and the next run reads them back. A copy in a folder
# of its own, or one with its file beside it, keeps the file there.
#   desktop_package_tests.sh BUILD_DIR        (inside tests/support/xsession, as root)
set -uo pipefail
here=$(dirname "$(readlink -f "$0")")
. "$here/desktop_support.sh"

build=$(readlink -f "$1")
[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root to make a user"; exit 0; }

work=$(mktemp -d /tmp/vellumor-package.XXXXXX)
chmod 755 "$work"
user=vlm$$
pid= runner=
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  [ -n "$runner" ] && wait "$runner" 2>/dev/null
  userdel -r "$user" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

# ---- build and lint ----------------------------------------------------------
(cd "$build" && cpack --config CPackConfig.cmake -B "$work/out") >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/out/vellumor_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || fail "no .deb built"
pass "built $(basename "$deb")"

lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log"; fail "lintian reports errors"; }
grep '^E:' "$work/lintian.log" && fail "lintian reports errors"
pass "lintian: no errors"

depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6widgets6 libqt6gui6 libicu fonts-dejavu-core fonts-dejavu-extra; do
  [[ "$depends" == *"$needed"* ]] || fail "Depends lacks $needed: $depends"
done
pass "Depends: $depends
"

# ---- unpacked, root-owned, run by an ordinary user ---------------------------
root=$work/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x"
chown -R root:root "$root"
chmod -R go-w "$root"
program=$root/usr/bin/Vellumor
[ -x "$program" ] || fail "no usr/bin/Vellumor in the package"

useradd -m -d "$work/home" -s /bin/sh "$user" || fail "useradd"
home=$work/home

# run_as_user PROGRAM [env...]: starts it as the user; its pid in $pid.
run_as_user() {
  local file=$1; shift
  runuser -u "$user" -- env -i DISPLAY="$DISPLAY" HOME="$home" PATH=/usr/bin:/bin \
    QT_QPA_PLATFORM=xcb "$@" "$file" >"$work/run.log" 2>&1 &
  runner=$!
  # runuser stays the parent, waits for the program and passes on its code.
  wait_for 10 pgrep -P "$runner" || fail "program did not start"
  pid=$(pgrep -P "$runner" | head -1)
}

# One run: waits for the window, applies SIZE (WxH) when given, closes it
# with the window manager's close and waits for the end.
one_run() {  # one_run PROGRAM [SIZE]
  run_as_user "$1"
  local win
  wait_for 15 main_window_of "$pid" || { cat "$work/run.log"; fail "no main window"; }
  win=$(main_window_of "$pid")
  # An error box at start is shown from the event loop right after the first
  # show: the program has done so once it answers a ping, and the window
  # manager has mapped the box once it has handled a later request.
  "$build/tests/wm_ping" "$win" || fail "the window does not answer"
  timeout 10 xdotool windowactivate --sync "$win" >/dev/null 2>&1
  has_dialog_titled "$pid" Vellumor && fail "an error box is shown at start"
  if [ -n "${2:-}" ]; then
    xdotool windowsize "$win" "${2%x*}" "${2#*x}"
    wait_for 5 sh -c "xdotool getwindowgeometry $win | grep -q 'Geometry: $2'" ||
      fail "window did not take the size $2"
  fi
  window_size=$(xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p')
  wmctrl -i -c "$win"
  # An error box at the end would keep the program running.
  if ! wait_end "$runner" 15; then
    has_dialog_titled "$pid" Vellumor && fail "an error box is shown at the end"
    fail "program did not end"
  fi
  [ "$ended_rc" -eq 0 ] || fail "program ended with $ended_rc"
}

one_run "$program" 640x480
settings=$home/.config/Vellumor/Vellumor.xml
[ -f "$settings" ] || fail "no settings in ~/.config/Vellumor/ ($(find "$home" "$root/usr/bin"))"
[ "$(stat -c '%a %U' "$home/.config/Vellumor")" = "700 $user" ] ||
  fail "folder mode/owner: $(stat -c '%a %U' "$home/.config/Vellumor")"
[ "$(stat -c %U "$settings")" = "$user" ] || fail "settings not the user's"
[ -e "$root/usr/bin/Vellumor.xml" ] && fail "a file was written beside the installed program"
grep -q '<ExclusionCount>-1</ExclusionCount>' "$settings" || fail "settings lack the list: $(cat "$settings")"
pass "installed run: settings in ~/.config/Vellumor/ (0700), no error box"

one_run "$program"
[ "$window_size" = 640x480 ] || fail "second run's window is $window_size, not 640x480"
pass "second run read the settings back (640x480)"

# XDG_CONFIG_HOME, when set, is where they go.
rm -rf "$home/.config"
runuser -u "$user" -- mkdir -p "$home/cfg"
run_as_user "$program" XDG_CONFIG_HOME="$home/cfg"
wait_for 15 main_window_of "$pid" || fail "no main window (XDG_CONFIG_HOME)"
wmctrl -i -c "$(main_window_of "$pid")"
wait_end "$runner" 15 || fail "program did not end (XDG_CONFIG_HOME)"
[ -f "$home/cfg/Vellumor/Vellumor.xml" ] || fail "XDG_CONFIG_HOME not used"
[ -e "$home/.config/Vellumor" ] && fail "~/.config used although XDG_CONFIG_HOME is set"
pass "XDG_CONFIG_HOME/Vellumor/ used when set"

# ---- portable copies -----------------------------------------------------------
# A folder of the user's own: the file stays beside the program, as always.
portable=$work/portable
mkdir "$portable" && cp "$program" "$portable/" && chown -R "$user" "$portable"
rm -rf "$home/.config" "$home/cfg"
one_run "$portable/Vellumor" 600x450
[ -f "$portable/Vellumor.xml" ] || fail "portable copy: no file beside the program"
[ -e "$home/.config/Vellumor" ] && fail "portable copy wrote to ~/.config"
pass "writable folder: the file beside the program"

# A root-owned folder with a read-only file beside the program: that file is
# read, written neither there nor anywhere else.
shared=$work/shared
mkdir "$shared" && cp "$program" "$shared/" && cp "$portable/Vellumor.xml" "$shared/"
chmod 755 "$shared" && chmod 444 "$shared/Vellumor.xml"
before=$(md5sum <"$shared/Vellumor.xml")
one_run "$shared/Vellumor"
[ "$window_size" = 600x450 ] || fail "shared read-only file not read: window $window_size"
[ "$(md5sum <"$shared/Vellumor.xml")" = "$before" ] || fail "read-only file changed"
[ -e "$home/.config/Vellumor" ] && fail "read-only file beside the program, yet ~/.config used"
pass "read-only file beside the program: read, left alone"
echo "all package checks passed"
