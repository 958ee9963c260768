#!/usr/bin/env bash
# A D-Bus notification area (StatusNotifierItem, as KDE Plasma, GNOME's
# AppIndicator extension and most panels have it): the icon is registered
# with its theme name and its pixels, and the host's activation (a click)
# toggles the window as a double click does on the X11 tray.
#   desktop_sni_tests.sh BUILD_DIR    (inside tests/support/xsession --no-tray)
set -uo pipefail
if [ -z "${VELLUMOR_SNI_BUS:-}" ]; then
  # A session bus of our own, gone when the test ends.
  VELLUMOR_SNI_BUS=1 exec dbus-run-session -- "$0" "$@"
fi
here=$(dirname "$(readlink -f "$0")")
. "$here/desktop_support.sh"

build=$(readlink -f "$1")
work=$(mktemp -d /tmp/vellumor-sni.XXXXXX)
pid= host=
cleanup() {
  stop "$pid" "$host"
  rm -rf "$work"
}
trap cleanup EXIT

watcher_prop() {
  gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher "$1" 2>/dev/null
}

host_registered() {
  watcher_prop IsStatusNotifierHostRegistered | grep -q true
}
# The standalone host sometimes dies at its own start on a loaded machine
# (a pattern-match failure inside it, before it registers). That is the
# test tool failing, not the program: start it again, at most three times.
for attempt in 1 2 3; do
  gtk-sni-tray-standalone --watcher >"$work/host.log" 2>&1 &
  host=$!
  deadline=$((SECONDS + 20))
  until host_registered || ! kill -0 "$host" 2>/dev/null || [ $SECONDS -ge $deadline ]; do
    sleep 0.05
  done
  host_registered && break
  stop "$host"; host=
  echo "StatusNotifierItem host did not come up (attempt $attempt):" >&2
  cat "$work/host.log" >&2
done
[ -n "$host" ] || fail "no StatusNotifierItem host"
pass "watcher and host on the session bus"

mkdir "$work/app" && cp "$build/Vellumor" "$work/app/"
"$work/app/Vellumor" >"$work/run.log" 2>&1 &
pid=$!
wait_for 15 main_window_of "$pid" || { cat "$work/run.log"; fail "no main window"; }
win=$(main_window_of "$pid")

# "service/path" or "service" alone (then the path is the usual one).
item=
wait_for 15 sh -c "$(declare -f watcher_prop); watcher_prop RegisteredStatusNotifierItems | grep -q \"'\"" ||
  fail "no item registered: $(watcher_prop RegisteredStatusNotifierItems)"
item=$(watcher_prop RegisteredStatusNotifierItems | grep -o "'[^']*'" | head -1 | tr -d "'")
service=${item%%/*}
path=/${item#*/}
[ "$path" = "/$item" ] && path=/StatusNotifierItem
item_prop() {
  gdbus call --session --dest "$service" --object-path "$path" \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem "$1"
}
icon_name=$(item_prop IconName)
[[ "$icon_name" == *"'vellumor'"* ]] || fail "IconName is $icon_name"
pixmaps=$(item_prop IconPixmap)
[[ "$pixmaps" == *"16, 16"* || "$pixmaps" == *"22, 22"* ]] || fail "no pixels: ${pixmaps:0:200}"
pass "item $item: IconName 'vellumor' and pixels"

activate() {
  gdbus call --session --dest "$service" --object-path "$path" \
    --method org.kde.StatusNotifierItem.Activate 10 10 >/dev/null || fail "Activate call failed"
}
visible() { xdotool search --all --onlyvisible --pid "$pid" --name '^Vellumor V' | grep -qx "$win"; }

# Hidden by the window's own minimise command, to the notification area.
xdotool windowminimize "$win"
wait_for 10 sh -c "! { $(declare -f visible); pid=$pid win=$win visible; }" ||
  fail "minimise did not hide the window"
activate
wait_for 10 sh -c "$(declare -f visible); pid=$pid win=$win visible" ||
  fail "Activate did not bring the hidden window back"
pass "Activate brings the hidden window back"

activate
wait_for 10 sh -c "! { $(declare -f visible); pid=$pid win=$win visible; }" ||
  fail "Activate did not hide the shown window"
activate
wait_for 10 sh -c "$(declare -f visible); pid=$pid win=$win visible" ||
  fail "second Activate did not bring it back"
pass "Activate toggles shown and hidden"

wmctrl -i -c "$win"
wait_end "$pid" 15 || fail "program did not end"
pid=
echo "all StatusNotifierItem checks passed"
