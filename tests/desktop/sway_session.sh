#!/usr/bin/env bash
# Runs one command as a client of a private, headless sway: a compositor that
# offers xdg-activation (weston 10 does not), set to give the focus to a
# window whose activation carries a valid token. sway refuses to run as
# root, so under root it runs as nobody; its clients reach it by the
# socket's full path and keep a runtime folder of their own. No X display.
#   sway_session.sh -- command args...
set -uo pipefail
[ "${1:-}" = "--" ] && shift
[ $# -gt 0 ] || { echo "sway_session: no command" >&2; exit 2; }
command -v sway >/dev/null || { echo "sway_session: sway is not installed" >&2; exit 1; }

runtime=$(mktemp -d /tmp/vellumor-sway.XXXXXX)
client=$(mktemp -d /tmp/vellumor-sway-client.XXXXXX)
chmod 700 "$runtime" "$client"
as=()
if [ "$(id -u)" -eq 0 ]; then
  chown nobody: "$runtime"
  as=(runuser -u nobody --)
fi
printf 'xwayland disable\nfocus_on_window_activation focus\n' >"$runtime/config"
sway_pid=
cleanup() {
  [ -n "$sway_pid" ] && kill "$sway_pid" 2>/dev/null && wait "$sway_pid" 2>/dev/null
  rm -rf "$runtime" "$client"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

"${as[@]}" env -i PATH="$PATH" HOME="$runtime" XDG_RUNTIME_DIR="$runtime" \
  WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
  sway -c "$runtime/config" >"$client/sway.log" 2>&1 &
sway_pid=$!

deadline=$((SECONDS + 20))
until [ -S "$runtime/wayland-1" ] && compgen -G "$runtime/sway-ipc.*" >/dev/null; do
  [ $SECONDS -lt $deadline ] && kill -0 "$sway_pid" 2>/dev/null ||
    { echo "sway_session: sway did not start" >&2; cat "$client/sway.log" >&2; exit 1; }
  sleep 0.05
done

export WAYLAND_DISPLAY="$runtime/wayland-1" XDG_RUNTIME_DIR="$client"
SWAYSOCK=$(compgen -G "$runtime/sway-ipc.*" | head -n 1)
export SWAYSOCK
unset DISPLAY QT_QPA_PLATFORM
"$@"
