#!/usr/bin/env bash
# The shipped program's command line: its own commands and options leave the window out, and it
# takes the window's instance lock.
set -euo pipefail
program=${1:?usage: cli_program_test.sh VIRLOK_UPDATER}

work=$(mktemp -d)
window=
cleanup() {
    if [[ -n $window ]]; then
        kill "$window" 2>/dev/null || true
        wait "$window" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
# The lock belongs to the executable's path: a copy of its own refuses no other test's start.
copy=$work/virlok-updater
cp "$program" "$copy"

failures=0
fail() {
    echo "FAILED: $*"
    cat "$work/out"
    failures=$((failures + 1))
}
# run CODE ARGS...: runs the copy, output in $work/out, and checks its exit code. A window
# opened by mistake is ended after a while and fails the check.
run() {
    local want=$1 got=0
    shift
    timeout 20 "$copy" "$@" >"$work/out" 2>&1 || got=$?
    [[ $got -eq $want ]] || fail "virlok-updater $* exited $got, not $want"
}

run 0 --version
grep -q '^virlok-updater [0-9]' "$work/out" || fail "--version does not name the program"
run 64 update --bogus
# A mistyped command never opens the window a script would then wait on.
run 64 stauts --json
grep -q 'может быть, status?' "$work/out" || fail "the mistyped command does not name the nearest"
# Nor does a mistyped option, with a display or without one.
run 64 --verison
grep -q 'может быть, --version?' "$work/out" || fail "the mistyped option does not name the nearest"
run 64 -platform offscreen -v
grep -q 'может быть, --version?' "$work/out" || fail "-v does not name --version"
code=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 20 "$copy" --bogus >"$work/out" 2>&1 ||
    code=$?
[[ $code -eq 64 ]] || fail "--bogus without a display exited $code, not 64"
grep -q 'Неизвестный параметр: --bogus' "$work/out" || fail "--bogus without a display is not named"
# A forgotten value is not the next option.
run 64 update --device --yes
grep -q 'Параметру --device нужно значение' "$work/out" || fail "--device took --yes for its value"

# Without arguments the window starts and holds the lock; the command line then says so. The
# lock is taken before the window's image line, which follows its first paint: that line is
# waited for, not tried for with `list`, whose own lock would turn a window starting meanwhile
# away. The deadline only turns a hang into a failure.
"$copy" >"$work/window.log" 2>&1 &
window=$!
deadline=$((SECONDS + 300))
until grep -q 'SHA-256' "$work/window.log"; do
    if ! kill -0 "$window" 2>/dev/null; then
        fail "the window ended before it was shown: $(cat "$work/window.log")"
        break
    fi
    if ((SECONDS >= deadline)); then
        fail "the window was not shown within 5 minutes: $(cat "$work/window.log")"
        break
    fi
    sleep 0.1
done
code=0
"$copy" list >"$work/out" 2>&1 || code=$?
[[ $code -eq 8 ]] || fail "list beside the window exited $code, not 8"
grep -q 'уже запущена' "$work/out" || fail "list does not say why"
# Help needs no lock.
run 0 --help

[[ $failures -eq 0 ]] || exit 1
echo "command line ok"
