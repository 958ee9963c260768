#!/usr/bin/env bash
# Runs one command as a client of a private Wayland compositor: weston, drawn
# into the X server of tests/support/xsession (its X11 backend gives it the
# seat that its headless backend lacks, and without a seat no Wayland client
# can use the clipboard). With --xwayland the command also gets weston's
# XWayland as its DISPLAY, as on a Wayland desktop; without, it gets no X
# display at all. QT_QPA_PLATFORM is unset either way: the platform is the
# program's to choose.
#   weston_session.sh [--xwayland] -- command args...
set -uo pipefail
xwayland=0
while [ $# -gt 0 ]; do
  case "$1" in
    --xwayland) xwayland=1 ;;
    --) shift; break ;;
    *) break ;;
  esac
  shift
done
[ -n "${DISPLAY:-}" ] || { echo "weston_session: run inside tests/support/xsession" >&2; exit 2; }

runtime=$(mktemp -d /tmp/vellumor-weston.XXXXXX)
chmod 700 "$runtime"
weston_pid=
cleanup() {
  [ -n "$weston_pid" ] && kill "$weston_pid" 2>/dev/null && wait "$weston_pid" 2>/dev/null
  rm -rf "$runtime"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

socket=wayland-vellumor
flags=()
[ $xwayland -eq 1 ] && flags+=(--xwayland)
XDG_RUNTIME_DIR=$runtime weston --backend=x11-backend.so --socket=$socket --idle-time=0 \
  --width=1280 --height=1024 "${flags[@]}" >"$runtime/weston.log" 2>&1 &
weston_pid=$!

deadline=$((SECONDS + 20))
until [ -S "$runtime/$socket" ]; do
  [ $SECONDS -lt $deadline ] && kill -0 "$weston_pid" 2>/dev/null ||
    { echo "weston_session: weston did not start" >&2; cat "$runtime/weston.log" >&2; exit 1; }
  sleep 0.05
done
x_display=
if [ $xwayland -eq 1 ]; then
  until x_display=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' \
                    "$runtime/weston.log") && [ -n "$x_display" ]; do
    [ $SECONDS -lt $deadline ] ||
      { echo "weston_session: no XWayland" >&2; cat "$runtime/weston.log" >&2; exit 1; }
    sleep 0.05
  done
fi

export XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=$socket
unset QT_QPA_PLATFORM
if [ -n "$x_display" ]; then export DISPLAY=$x_display; else unset DISPLAY; fi
"$@"
