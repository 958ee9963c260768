#!/usr/bin/env bash
# On a Wayland desktop with XWayland, the program runs as an X11 client,
# although Qt would pick Wayland: so a copy made by a native Wayland program
# reaches the clipboard monitor while our window does not have the focus.
#   desktop_xwayland_tests.sh BUILD_DIR    (inside weston_session.sh --xwayland)
set -uo pipefail
here=$(dirname "$(readlink -f "$0")")
. "$here/desktop_support.sh"

build=$(readlink -f "$1")
[ -n "${WAYLAND_DISPLAY:-}" ] && [ -n "${DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ] ||
  fail "needs WAYLAND_DISPLAY and DISPLAY set, QT_QPA_PLATFORM unset"
work=$(mktemp -d /tmp/vellumor-xwayland.XXXXXX)
pid= other=
cleanup() {
  stop "$pid" "$other"
  rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/app" && cp "$build/Vellumor" "$work/app/"
"$work/app/Vellumor" >"$work/run.log" 2>&1 &
pid=$!
# xdotool speaks X only: finding the window makes it an X11 window.
wait_for 20 main_window_of "$pid" || { cat "$work/run.log"; fail "no X11 window with WAYLAND_DISPLAY set"; }
win=$(main_window_of "$pid")
pass "the window is an X11 window (XWayland)"

# A native Wayland window takes the focus away from ours and keeps it.
weston-simple-shm >"$work/other.log" 2>&1 &
other=$!
sleep 0.5
kill -0 "$other" 2>/dev/null || { cat "$work/other.log"; fail "no other Wayland window"; }

text="copied by wayland $$"
timeout 10 wl-copy -- "$text" || fail "wl-copy"

# The pick-up lands in the editor; UPPER CASE and then Clipboard put the
# editor's converted text back where wl-paste reads it.
width=$(xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p')
column=$((width - 113))
click() { xdotool mousemove --window "$win" "$1" "$2" click 1; }
want=${text^^}
picked() {
  click $((column + 56)) $((56 + 68 + 12))    # UPPER CASE
  click $((column + 56)) $((56 + 196 + 12))   # Clipboard
  [ "$(timeout 5 wl-paste -n 2>/dev/null | tr -d '\r' | sed '/^$/d')" = "$want" ]
}
wait_for 15 picked || fail "the copy by wl-copy was not picked up (clipboard: $(timeout 5 wl-paste -n))"
pass "a native Wayland copy is picked up while another window has the focus"

echo "all XWayland checks passed"
