#!/usr/bin/env bash
# On native Wayland without a notification area, a second launch brings the
# running program's window forward as on X11: the launcher's activation
# token, given to the second launch, is passed on to the first program, the
# only one that may use it for its window.
#   desktop_wayland_activation_tests.sh BUILD_DIR TOKEN_TOOL   (inside sway_session.sh)
set -uo pipefail
here=$(dirname "$(readlink -f "$0")")
. "$here/desktop_support.sh"

build=$(readlink -f "$1")
token_tool=$2
[ -n "${WAYLAND_DISPLAY:-}" ] && [ -n "${SWAYSOCK:-}" ] && [ -z "${DISPLAY:-}" ] ||
  fail "needs sway_session.sh: WAYLAND_DISPLAY and SWAYSOCK set, no DISPLAY"
work=$(mktemp -d /tmp/vellumor-activation.XXXXXX)
pid= other=
cleanup() {
  stop "$pid" "$other"
  rm -rf "$work"
}
trap cleanup EXIT

# The process ids of sway's windows, the focused one marked with a *.
windows() {
  swaymsg -t get_tree | python3 -c '
import json, sys
def walk(node):
    if node.get("pid"):
        print(("*" if node.get("focused") else "") + str(node["pid"]))
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child)
walk(json.load(sys.stdin))'
}
has_window() { windows | grep -qx "\*\?$1"; }
focused() { windows | grep -qx "\*$1"; }

mkdir "$work/app" && cp "$build/Vellumor" "$work/app/"
QT_QPA_PLATFORM=wayland "$work/app/Vellumor" >"$work/run.log" 2>&1 &
pid=$!
wait_for 20 has_window "$pid" || { cat "$work/run.log"; fail "no window of the program"; }
wait_for 10 focused "$pid" || fail "the new window never had the focus"

# Another window takes the focus away and keeps it.
weston-terminal >"$work/other.log" 2>&1 &
other=$!
wait_for 10 focused "$other" || { cat "$work/other.log"; fail "no other window took the focus"; }

token=$("$token_tool") || fail "the compositor gave no activation token"
XDG_ACTIVATION_TOKEN=$token timeout 20 "$work/app/Vellumor" --show ||
  fail "the second launch ended with $?"
wait_for 10 focused "$pid" || { windows; fail "the window did not come forward"; }
kill -0 "$pid" 2>/dev/null || fail "the first program ended"
pass "a second launch with the launcher's token brings the window forward"
