#!/usr/bin/env bash
# The Windows program under Wine, in the X session of tests/support/xsession
# (Xvfb, openbox, trayer): it starts on Qt's Windows platform with its window
# and its notification-area icon, picks up a text another Windows program
# copies, converts it from the keyboard, keeps its settings file beside the
# program file for the next run, and a second launch brings the first one's
# window back. The icon's menu switches "Start at Login" (the user's Run key)
# and has no "Global Shortcuts" item.
#   windows_smoke_tests.sh WINE_RUN VELLUMOR_EXE PEER_EXE
set -uo pipefail
wine_run=${1:?usage: windows_smoke_tests.sh WINE_RUN VELLUMOR_EXE PEER_EXE}
program=${2:?}
peer=${3:?}

work=$(mktemp -d /tmp/vellumor-windows-smoke-XXXXXX)
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  "$wine_run" --gui --stop
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# A copy of the program in a folder of its own, as the zip unpacks it: its
# settings file is to be beside it.
cp "$program" "$work/Vellumor.exe"
settings=$work/Vellumor.xml

# wait_for SECONDS command...: polls the condition until it holds.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.05
  done
}

main_window() { xdotool search --onlyvisible --name '^Vellumor V' | head -1; }
has_main_window() { [ -n "$(main_window)" ]; }
# The window, or the program gone without one (then waiting is over).
shown_or_gone() { has_main_window || ! kill -0 "$running" 2>/dev/null; }
no_main_window() { [ -z "$(main_window)" ]; }

# The windows trayer has taken in: its panel's children beyond its own.
tray_clients() {
  local panel
  panel=$(xwininfo -root -tree | awk '/\("panel" "trayer"\)/ {print $1; exit}')
  [ -n "$panel" ] || { echo 0; return; }
  xwininfo -id "$panel" -tree | awk '/^ +0x/ {n++} END {print n + 0}'
}

start() {
  "$wine_run" --gui "$work/Vellumor.exe" "$@" >>"$work/program.log" 2>&1 &
  pids+=($!)
  running=$!
}

# Ends the program as its close button does, and waits for the end.
close_program() {
  local window
  window=$(main_window)
  [ -n "$window" ] || { fail "no window to close"; return; }
  xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4
  local deadline=$((SECONDS + 60))
  while kill -0 "$running" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || { fail "the program did not end on Alt+F4"; return; }
    sleep 0.05
  done
  wait "$running"
  local status=$?
  [ $status -eq 0 ] || fail "the program ended with status $status"
}

# Copies text as a program that renders it late does: returns once the
# program has read it.
peer_copy_read() {
  "$wine_run" --gui "$peer" serve "$1" &
  local served=$! deadline=$((SECONDS + 60))
  pids+=($served)
  while kill -0 "$served" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.05
  done
  wait "$served"
}
# The clipboard as the peer reads it, line breaks as the editor keeps them.
peer_get() { "$wine_run" --gui "$peer" get | tr -d '\r'; }

# Converts the editor's text to UPPER CASE (Ctrl+3, the button's shortcut)
# and copies it (Ctrl+A, Ctrl+C), until the clipboard holds expected: the
# text the program read reaches the editor from its event loop.
converts_to() {
  local expected=$1 window
  window=$(main_window)
  [ -n "$window" ] || return 1
  xdotool windowactivate --sync "$window" key --clearmodifiers ctrl+3 ctrl+a ctrl+c
  last_clipboard=$(peer_get)
  [ "$last_clipboard" = "$expected" ]
}
last_clipboard=

# The icon's window in trayer's panel: Wine's (its explorer draws the
# notification area's icons), docked into a socket of trayer's; its menu is
# opened by a right click. A click that comes before Wine
# has made the docked window answer goes unheard: the click is repeated, no
# more than once a second, until the menu is there.
tray_icon() {
  local panel
  panel=$(xwininfo -root -tree | awk '/\("panel" "trayer"\)/ {print $1; exit}')
  xwininfo -id "$panel" -tree | awk '/"explorer\.exe"/ {print $1; exit}'
}
program_windows() { xdotool search --onlyvisible --class 'vellumor.exe' | sort; }
# A window of the program that was not there before the click: the menu.
menu_is_open() {
  [ -n "$(comm -13 <(printf '%s\n' "$windows_before_menu") <(program_windows) | grep .)" ]
}
click_until_menu() {
  menu_is_open && return 0
  if [ $SECONDS -gt "$last_click" ]; then
    last_click=$SECONDS
    xdotool mousemove --window "$(tray_icon)" 10 11 click 3
  fi
  return 1
}
open_tray_menu() {
  windows_before_menu=$(program_windows)
  last_click=-1
  wait_for 30 click_until_menu
}

run_value() { "$wine_run" --gui "$peer" run example.vellumor.Vellumor | tr -d '\r'; }
starts_at_login() { [ "$(run_value)" = "\"$(winepath_of "$work/Vellumor.exe")\" --hidden" ]; }
no_start_at_login() { ! "$wine_run" --gui "$peer" run example.vellumor.Vellumor; }
# The program's path as Windows names it under Wine: on drive Z:.
winepath_of() { printf 'Z:%s' "${1//\//\\}"; }

# ---- The first run ---------------------------------------------------------

tray_before=$(tray_clients)
start
wait_for 120 shown_or_gone && has_main_window ||
  { fail "no main window"; cat "$work/program.log" >&2; exit 1; }
# Docked, and shown: Wine maps its icon's window once the icon is drawn.
tray_has_icon() {
  [ "$(tray_clients)" -gt "$tray_before" ] &&
    xwininfo -id "$(tray_icon)" | grep -q 'Map State: IsViewable'
}
wait_for 30 tray_has_icon || fail "no icon shown in the notification area"

peer_copy_read "hello peer world" || fail "the program did not read the peer's copy"
wait_for 60 converts_to "HELLO PEER WORLD" || fail "the peer's copy was not picked up and converted: '$last_clipboard'"

# Now and then (about one run in ten, here) Wine's docked icon takes no
# click at all for as long as the program runs, whatever is clicked where:
# the program is then started again, its settings and the Run key kept, up
# to three times. A program whose menu never opens still fails.
open_menu_of_a_live_icon() {
  local attempt
  for attempt in 1 2 3; do
    open_tray_menu && return 0
    [ "$attempt" -lt 3 ] || break
    echo "the icon took no click for 30 s: the program starts again" >&2
    close_program
    tray_before=$(tray_clients)
    start
    wait_for 120 shown_or_gone && has_main_window || return 1
    wait_for 30 tray_has_icon || return 1
  done
  return 1
}

# "Start at Login" by its key in the icon's menu, and off again. Between the
# two, a G in the open menu: with no "Global Shortcuts" item it does nothing,
# and the menu is still open for the S that follows.
if open_menu_of_a_live_icon; then
  xdotool key s
  wait_for 30 starts_at_login || fail "Start at Login wrote no Run value: '$(run_value)'"
  open_menu_of_a_live_icon || fail "the icon's menu did not open again"
  xdotool key g
  xdotool key s
  wait_for 30 no_start_at_login || fail "Start at Login stayed on, or the menu closed at G"
  [ -z "$(xdotool search --onlyvisible --name '^Global Shortcuts$')" ] ||
    fail "the Windows program has a Global Shortcuts item"
else
  fail "the icon's menu did not open"
  xwininfo -root -tree | grep -A6 "\"panel\"" >&2
fi

# Hidden to the notification area by its minimise command; a second launch
# brings it back and ends.
xdotool windowminimize --sync "$(main_window)"
wait_for 30 no_main_window || fail "minimising did not hide the window"
second_status=0
timeout 60 "$wine_run" --gui "$work/Vellumor.exe" >>"$work/program.log" 2>&1 || second_status=$?
[ $second_status -eq 0 ] || fail "the second launch ended with status $second_status"
wait_for 30 has_main_window || fail "the second launch did not bring the window back"

close_program
[ -f "$settings" ] && grep -q '<Configuration>' "$settings" ||
  fail "no settings file beside the program"

# ---- The second run reads what the first one wrote -------------------------

# An exclusion item put into the file the first run wrote: the second run's
# conversion keeps it in lower case.
grep -q '<ExclusionCount>' "$settings" || fail "the settings file has no list"
sed -i 's#<ExclusionCount>[-0-9]*</ExclusionCount>#<ExclusionCount>1</ExclusionCount><Item0>peer</Item0>#' \
  "$settings"
start
wait_for 120 shown_or_gone && has_main_window ||
  { fail "no main window in the second run"; cat "$work/program.log" >&2; exit 1; }
peer_copy_read "hello peer world again" || fail "the program did not read the peer's copy"
wait_for 60 converts_to "HELLO peer WORLD AGAIN" ||
  fail "the second run did not use the list of the file beside the program: '$last_clipboard'"
close_program
grep -q '<Item0>peer</Item0>' "$settings" || fail "the second run did not keep the list"

if [ $failures -ne 0 ]; then
  echo "--- program output" >&2
  cat "$work/program.log" >&2
  exit 1
fi
echo "the Windows program ran under Wine as expected"
