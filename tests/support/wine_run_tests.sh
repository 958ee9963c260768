#!/usr/bin/env bash
# The Wine harness as the test entries use it: the program's exit code and
# arguments come through unchanged, a console run sees no display, the first
# runs of a fresh build tree side by side share the one prefix they make, and
# a GUI run inside an X session gets the session's display and a prefix of
# the session's own, with Qt left to pick its platform; ending a session's
# Wine programs leaves those of the shared prefix running.
#   wine_run_tests.sh WINE_PROBE.exe WINE_RUN XSESSION
set -uo pipefail
probe_exe=$1 wine_run=$2 xsession=$3

fail() { echo "FAIL: $*" >&2; exit 1; }
pass() { echo "ok: $*"; }

# A build tree of its own, so that the first run makes its prefix.
tree=$(mktemp -d /tmp/vellumor-wine-run.XXXXXX)
wineserver=$(dirname "$(command -v wine64 || echo /usr/lib/wine/wine64)")/wineserver
[ -x "$wineserver" ] || wineserver=wineserver
trap 'WINEPREFIX=$tree/wine "$wineserver" -k 2>/dev/null; rm -rf "$tree"' EXIT
touch "$tree/CMakeCache.txt"
mkdir "$tree/bin"
probe=$tree/bin/wine_probe.exe
cp "$probe_exe" "$probe"

# ---- first use, side by side -----------------------------------------------------
pids=()
for i in 1 2 3 4; do
  "$wine_run" "$probe" "$i" >"$tree/first-$i.out" 2>&1 &
  pids+=($!)
done
for i in 1 2 3 4; do
  wait "${pids[i - 1]}"
  code=$?
  [ "$code" -eq "$i" ] || fail "run $i of the four first ones exited with $code: $(cat "$tree/first-$i.out")"
done
[ -f "$tree/wine/.vellumor-ready" ] || fail "no prefix made in the build tree"
[ "$(find "$tree" -maxdepth 1 -name 'wine*' -type d | wc -l)" -eq 1 ] || fail "more than one prefix made"
pass "four first runs side by side share the one prefix they made"

# ---- exit codes and arguments ------------------------------------------------------
cases=(
  "0|plain"
  "3|two words"
  "255|quote\"inside"
  "1|"
  "42|back\\slash"
)
for c in "${cases[@]}"; do
  code=${c%%|*} arg=${c#*|}
  out=$(DISPLAY=:99 "$wine_run" "$probe" "$code" "$arg" 2>&1)
  got=$?
  [ "$got" -eq "$code" ] || fail "exit $code came back as $got: $out"
  first=$(printf '%s\n' "$out" | tr -d '\r' | head -1)
  [ "$first" = "[$arg]" ] || fail "the argument '$arg' arrived as $first"
  printf '%s\n' "$out" | tr -d '\r' | grep -qx 'DISPLAY=(unset)' ||
    fail "a console run saw a display: $out"
done
pass "exit codes and arguments come through; console runs see no display"

# ---- GUI mode ------------------------------------------------------------------------
out=$(env -u DISPLAY "$wine_run" --gui "$probe" 0 2>&1) && fail "--gui without a display ran: $out"
pass "--gui without a display is refused"

# Inside the session: the program sees its display, no platform forced on
# Qt, and the prefix is the session's, not the tree's.
out=$("$xsession" -- bash -c '
  "$1" --gui "$2" 5 x; code=$?
  [ -f "$XDG_RUNTIME_DIR/wine/.vellumor-ready" ] && echo "SESSION-PREFIX"
  "$1" --gui --stop
  exit $code' _ "$wine_run" "$probe" 2>&1)
code=$?
out=$(printf '%s\n' "$out" | tr -d '\r')
[ "$code" -eq 5 ] || fail "a GUI run's exit code 5 came back as $code: $out"
printf '%s\n' "$out" | grep -q '^DISPLAY=:[0-9]' || fail "a GUI run saw no display: $out"
printf '%s\n' "$out" | grep -qx 'QT_QPA_PLATFORM=(unset)' || fail "a GUI run had a Qt platform forced: $out"
printf '%s\n' "$out" | grep -qx 'SESSION-PREFIX' || fail "a GUI run had no prefix of the session's own: $out"
pass "a GUI run sees the session's display, a prefix of its own and no forced platform"

# A program of the shared prefix outlives a session that ends its own.
mkfifo "$tree/hold"
"$wine_run" "$probe" hold <"$tree/hold" >"$tree/hold.out" 2>&1 &
holder=$!
exec 7>"$tree/hold"
deadline=$((SECONDS + 60))
until grep -q holding "$tree/hold.out"; do
  kill -0 "$holder" 2>/dev/null || fail "the holding program ended: $(cat "$tree/hold.out")"
  [ $SECONDS -lt $deadline ] || fail "the holding program did not start"
  sleep 0.05
done
"$xsession" -- bash -c '"$1" --gui "$2" 0 >/dev/null; "$1" --gui --stop' _ "$wine_run" "$probe" ||
  fail "the GUI session failed"
echo go >&7
exec 7>&-
wait "$holder" || fail "the shared prefix's program was ended with the session: $(cat "$tree/hold.out")"
pass "ending a session's Wine programs leaves the shared prefix's running"
