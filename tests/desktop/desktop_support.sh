# Shared by the desktop scripts: checks, waiting, and driving a Vellumor
# process through the X server. Sourced, not run.

fail() { echo "FAIL: $*" >&2; exit 1; }
pass() { echo "ok: $*"; }

wait_for() {  # wait_for SECONDS command...
  local deadline=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.05
  done
}

# Ends the processes the script started and waits for them; an empty PID
# (nothing started yet) or one that has ended already is passed over.
stop() {  # stop PID...
  local p
  for p in "$@"; do
    [ -n "$p" ] && kill "$p" 2>/dev/null && wait "$p" 2>/dev/null
  done
  return 0
}

main_title='Vellumor V1.7 - Brenwick'

# The visible main window of process PID, or nothing.
main_window_of() {
  local id
  for id in $(xdotool search --all --onlyvisible --pid "$1" --name '^Vellumor V' 2>/dev/null); do
    [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$main_title" ] && { echo "$id"; return 0; }
  done
  return 1
}

# Whether process PID shows a dialog titled exactly TITLE (the error box is
# titled "Vellumor"; so is the tray icon's window, which is no dialog).
has_dialog_titled() {
  local id
  for id in $(xdotool search --all --onlyvisible --pid "$1" --name "^$2\$" 2>/dev/null); do
    [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$2" ] || continue
    xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_DIALOG &&
      return 0
  done
  return 1
}

# Waits for process PID to end by itself; its exit code in $ended_rc.
wait_end() {  # wait_end PID SECONDS
  local deadline=$((SECONDS + $2))
  while kill -0 "$1" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.05
  done
  wait "$1"; ended_rc=$?
  return 0
}
