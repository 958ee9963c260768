#!/usr/bin/env bash
# Vellumor.exe is a GUI program: started from a console with nothing
# redirected, what it answers without a window must still reach that
# console. script(1) gives Wine a terminal, which Wine makes the console.
#   windows_console_tests.sh WINE_RUN VELLUMOR_EXE
set -uo pipefail
wine_run=${1:?usage: windows_console_tests.sh WINE_RUN VELLUMOR_EXE}
program=${2:?}

# What the console showed, its cursor and erase sequences taken out.
on_console() {
  script -qec "$(printf '%q ' "$wine_run" "$program" "$@")" /dev/null </dev/null |
    sed 's/\x1b\[[0-9;?]*[A-Za-z]//g; s/\r//g'
  return "${PIPESTATUS[0]}"
}

# arguments | expected exit status | text the console shows (spaces dropped,
# as the console draws them by moving its cursor)
cases=(
  '--version|0|Vellumor1.7'
  '--help|0|--upper'
  '--frobnicate|2|unknownoption'"'"'--frobnicate'"'"
)

failures=0
for c in "${cases[@]}"; do
  IFS='|' read -r args expected text <<<"$c"
  # shellcheck disable=SC2086
  shown=$(on_console $args)
  status=$?
  if [ "$status" -ne "$expected" ]; then
    echo "FAIL: $args: status $status, expected $expected" >&2
    failures=$((failures + 1))
  fi
  if [[ "${shown// /}" != *"$text"* ]]; then
    echo "FAIL: $args: the console showed '$shown'" >&2
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] || exit 1
echo "all ${#cases[@]} cases reached the console"
