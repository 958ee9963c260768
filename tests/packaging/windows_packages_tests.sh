#!/usr/bin/env bash
# The Windows packages as a user gets them, under wine64 in a Wine prefix of
# their own: the zip holds the program and its licence notes in one folder
# and the program runs from there; the installer, run silently, puts the
# program under %ProgramFiles%\Vellumor with a Start-menu entry and an entry
# among the installed programs, and the uninstaller takes all of it away.
#   windows_packages_tests.sh MAKE_PACKAGES VERSION PROGRAM.exe WINE_RUN
set -uo pipefail
make_packages=$1 version=$2 program=$3 wine_run=$4

fail() { echo "FAIL: $*" >&2; exit 1; }
pass() { echo "ok: $*"; }

work=$(mktemp -d /tmp/vellumor-win-package.XXXXXX)
export VELLUMOR_WINEPREFIX=$work/wine
wineserver=$(dirname "$(command -v wine64 || echo /usr/lib/wine/wine64)")/wineserver
[ -x "$wineserver" ] || wineserver=wineserver
cleanup() {
  [ -d "$VELLUMOR_WINEPREFIX" ] && WINEPREFIX=$VELLUMOR_WINEPREFIX "$wineserver" -k 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# Every program of the prefix ended, and the registry written out.
settle() { WINEPREFIX=$VELLUMOR_WINEPREFIX "$wineserver" -w; }

name=Vellumor-$version-win64
"$make_packages" "$version" "$program" "$work/out" >"$work/make.log" 2>&1 ||
  { cat "$work/make.log"; fail "make-packages"; }
zip=$work/out/$name.zip setup=$work/out/$name-setup.exe
[ -f "$zip" ] && [ -f "$setup" ] || fail "no $name.zip or $name-setup.exe"
pass "built $name.zip and $name-setup.exe"

# ---- the portable copy ---------------------------------------------------------
mkdir "$work/portable"
(cd "$work/portable" && cmake -E tar xf "$zip") || fail "the zip does not unpack"
for f in Vellumor.exe licences/NOTICE.txt licences/Qt/LGPL-3.0-only.txt licences/ICU/LICENSE.txt; do
  [ -s "$work/portable/$name/$f" ] || fail "the zip lacks $name/$f"
done
[ "$(find "$work/portable" -mindepth 1 -maxdepth 1 | wc -l)" -eq 1 ] ||
  fail "the zip has more than its one folder at the top"
pass "the zip holds $name/ with the program and its licence notes"

version_of() { "$wine_run" "$1" --version 2>&1 | tr -d '\r'; }
out=$(version_of "$work/portable/$name/Vellumor.exe") || fail "the unpacked program: --version failed: $out"
[[ "$out" == *"$version"* ]] || fail "the unpacked program's --version says: $out"
pass "the unpacked program runs: $out"
settle

# ---- the installer and the uninstaller -------------------------------------------
drive=$VELLUMOR_WINEPREFIX/drive_c
installed=$drive/Program\ Files/Vellumor
menu=$drive/ProgramData/Microsoft/Windows/Start\ Menu/Programs/Vellumor.lnk
key='Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\Vellumor'
"$wine_run" "$setup" /S || fail "the silent install failed"
settle
for f in Vellumor.exe Uninstall.exe licences/NOTICE.txt; do
  [ -s "$installed/$f" ] || fail "no $f under Program Files\\Vellumor"
done
[ -f "$menu" ] || fail "no Start-menu entry"
grep -q "$key" "$VELLUMOR_WINEPREFIX/system.reg" || fail "not among the installed programs"
grep -A8 "$key" "$VELLUMOR_WINEPREFIX/system.reg" | grep -q "\"DisplayVersion\"=\"$version\"" ||
  fail "the installed programs' entry does not say $version"
pass "installed under Program Files\\Vellumor, with a Start-menu entry and an uninstall entry"

out=$(version_of "$installed/Vellumor.exe") || fail "the installed program: --version failed: $out"
[[ "$out" == *"$version"* ]] || fail "the installed program's --version says: $out"
pass "the installed program runs"
settle

# The uninstaller runs from a copy of itself in the temporary folder, so the
# wait is for the prefix's programs to end.
"$wine_run" "$installed/Uninstall.exe" /S || fail "the silent uninstall failed"
settle
[ ! -e "$installed" ] || fail "Program Files\\Vellumor is still there: $(ls "$installed")"
[ ! -e "$menu" ] || fail "the Start-menu entry is still there"
! grep -q "$key" "$VELLUMOR_WINEPREFIX/system.reg" || fail "still among the installed programs"
pass "the uninstaller took the program, its entry and its folder away"
