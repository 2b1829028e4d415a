#!/usr/bin/env bash
# The program started where no display is named: one line that says so on standard error and a
# non-zero exit, not Qt's abort, with the program's own name (virlok-updater or the demo). Its
# lock goes to a scratch runtime directory.
set -uo pipefail
program=${1:?usage: no_display_test.sh PROGRAM}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/runtime"

failures=0
for platform in "" xcb wayland "wayland;xcb"; do
    # env takes its -u options before any assignment.
    settings=(-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$scratch/runtime")
    if [[ -n $platform ]]; then
        settings+=(QT_QPA_PLATFORM="$platform")
    fi
    env "${settings[@]}" timeout 20 "$program" </dev/null >"$scratch/out" 2>"$scratch/err"
    status=$?
    lines=$(wc -l <"$scratch/err")
    if [[ $status -eq 0 || $status -ge 124 || $lines -ne 1 || -s $scratch/out ]] ||
        ! grep -q "^$(basename "$program"): нет дисплея" "$scratch/err"; then
        echo "FAILED with QT_QPA_PLATFORM='$platform': exit $status, standard error:"
        cat "$scratch/err" "$scratch/out"
        failures=$((failures + 1))
    fi
done
[[ $failures -eq 0 ]] && echo "no display: one line and a non-zero exit"
exit "$failures"
