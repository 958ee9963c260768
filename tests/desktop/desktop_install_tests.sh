#!/usr/bin/env bash
# cmake --install into a temporary prefix: the tree a desktop needs, a valid
# desktop entry whose StartupWMClass is the running window's class, icons of
# the sizes they claim, valid AppStream metainfo; --help, --version, the
# filter and a refused option answer without a display; the window comes
# from the module installed beside the program.
#   desktop_install_tests.sh BUILD_DIR        (inside tests/support/xsession)
set -uo pipefail
here=$(dirname "$(readlink -f "$0")")
. "$here/desktop_support.sh"

build=$(readlink -f "$1")
work=$(mktemp -d /tmp/vellumor-install.XXXXXX)
pid=
cleanup() {
  stop "$pid"
  rm -rf "$work"
}
trap cleanup EXIT

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "cmake --install"; }

app_id=example.vellumor.Vellumor
sizes="16 22 24 32 48 64 128 256"
expected="bin/Vellumor
lib/vellumor/vellumor-window.so
share/applications/$app_id.desktop
share/bash-completion/completions/Vellumor
share/doc/vellumor/changelog.gz
share/doc/vellumor/copyright
share/icons/hicolor/scalable/apps/vellumor.svg
share/man/man1/Vellumor.1.gz
share/metainfo/$app_id.metainfo.xml"
for s in $sizes; do expected+=$'\n'"share/icons/hicolor/${s}x${s}/apps/vellumor.png"; done
actual=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)
expected=$(sort <<<"$expected")
[ "$actual" = "$expected" ] || fail "installed tree differs:
$(diff <(echo "$expected") <(echo "$actual"))"
[ -x "$prefix/bin/Vellumor" ] || fail "bin/Vellumor not executable"
pass "installed tree"

entry=$prefix/share/applications/$app_id.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate"
key() { sed -n "s/^$1=//p" "$entry"; }
[ "$(key Exec)" = Vellumor ] || fail "Exec=$(key Exec)"
[ "$(key Icon)" = vellumor ] || fail "Icon=$(key Icon)"
pass "desktop entry valid"

metainfo=$prefix/share/metainfo/$app_id.metainfo.xml
appstreamcli validate --no-net --pedantic "$metainfo" >"$work/as.log" 2>&1 ||
  { cat "$work/as.log"; fail "appstreamcli validate"; }
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
  fail "metainfo does not launch the desktop entry"
grep -q "<id>$app_id</id>" "$metainfo" || fail "metainfo id"
pass "metainfo valid"

# Each PNG as large as its folder says, with an alpha channel; the SVG is
# well-formed, square, and draws without a font.
python3 - "$prefix/share/icons/hicolor" $sizes <<'PY' || fail "icon files"
import struct, sys, xml.etree.ElementTree as ET
root, sizes = sys.argv[1], [int(s) for s in sys.argv[2:]]
for s in sizes:
    with open(f"{root}/{s}x{s}/apps/vellumor.png", "rb") as f:
        head = f.read(33)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", s
    w, h, depth, colour = struct.unpack(">IIBB", head[16:26])
    assert (w, h) == (s, s), (s, w, h)
    assert colour in (4, 6), ("no alpha", s, colour)
svg = ET.parse(f"{root}/scalable/apps/vellumor.svg").getroot()
assert svg.tag.endswith("svg"), svg.tag
assert svg.get("viewBox").split() == ["0", "0", "256", "256"], svg.get("viewBox")
assert not [e for e in svg.iter() if e.tag.endswith("text")], "text in the SVG"
assert len([e for e in svg.iter() if e.tag.endswith("path")]) >= 3
PY
pass "icons: PNG $sizes and scalable SVG"

# Before any window: with no display at all, a window would fail.
for arg in --help --version; do
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/Vellumor" "$arg" 2>"$work/err")
  rc=$?
  [ $rc -eq 0 ] || fail "Vellumor $arg exited $rc: $(cat "$work/err")"
  case $arg in
    --help) [[ "$out" == "Usage: Vellumor"* && "$out" == *--version* ]] || fail "help: $out" ;;
    --version) [ "$out" = "Vellumor 1.7" ] || fail "version: $out" ;;
  esac
done
pass "--help and --version answer without a window"

out=$(printf 'hello world. again' | env -u DISPLAY -u WAYLAND_DISPLAY HOME=$work/home \
  "$prefix/bin/Vellumor" --sentence --no-exclusions 2>"$work/err")
[ $? -eq 0 ] && [ "$out" = "Hello world. Again" ] || fail "filter: '$out' $(cat "$work/err")"
env -u DISPLAY -u WAYLAND_DISPLAY HOME=$work/home "$prefix/bin/Vellumor" --frobnicate extra \
  >"$work/out" 2>"$work/err"
rc=$?
[ $rc -eq 2 ] && [ ! -s "$work/out" ] && grep -q -- "--frobnicate" "$work/err" ||
  fail "an unknown option exited $rc: $(cat "$work/err")"
pass "the filter runs and an unknown option is refused without a display"

# The window comes, from the installed module, and it is the one the
# desktop entry names.
HOME=$work/home "$prefix/bin/Vellumor" >"$work/run.log" 2>&1 &
pid=$!
wait_for 15 main_window_of "$pid" || { cat "$work/run.log"; fail "no window"; }
win=$(main_window_of "$pid")
class=$(xprop -id "$win" WM_CLASS | sed -n 's/.*= "[^"]*", "\([^"]*\)"$/\1/p')
[ -n "$class" ] && [ "$class" = "$(key StartupWMClass)" ] ||
  fail "WM_CLASS class '$class' is not StartupWMClass '$(key StartupWMClass)'"
pass "StartupWMClass=$class matches the window"
wmctrl -i -c "$win"
wait_end "$pid" 15 || fail "program did not end"
pid=
echo "all install checks passed"
