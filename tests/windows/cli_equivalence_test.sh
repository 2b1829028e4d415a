#!/usr/bin/env bash
# The command line under Wine gives what it gives on Linux: the same commands on the demo's
# simulated devices, once by the Windows build under Wine and once by the Linux build, with the
# same exit codes, the same standard output and the same lines on standard error (the devices'
# lines may interleave differently, so those are compared sorted).
#   cli_equivalence_test.sh WINE_RUN WINDOWS_DEMO LINUX_DEMO
set -euo pipefail
wine_run=$1 windows_demo=$2 linux_demo=$3
if [[ ! -x "$linux_demo" ]]; then
    echo "no Linux build of the demo at $linux_demo: nothing to compare with"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
# The Linux demo's history in a state directory of the test's own, as the Windows one has its
# own in the Wine prefix: a history the machine's user keeps (one a newer program wrote, say)
# would give the Linux demo a line of its own.
export XDG_STATE_HOME=$work/state
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

failures=0
compare() {
    local linux_code=0 windows_code=0
    "$linux_demo" "$@" >"$work/linux.out" 2>"$work/linux.err" </dev/null || linux_code=$?
    "$wine_run" "$windows_demo" "$@" >"$work/windows.out" 2>"$work/windows.err.raw" </dev/null ||
        windows_code=$?
    tr -d '\r' <"$work/windows.err.raw" >"$work/windows.err"
    if [[ $linux_code -ne $windows_code ]]; then
        echo "FAILED: $* exited $windows_code under Wine, $linux_code on Linux"
        cat "$work/windows.err"
        failures=$((failures + 1))
    fi
    if ! diff -u "$work/linux.out" "$work/windows.out"; then
        echo "FAILED: $* printed something else under Wine"
        failures=$((failures + 1))
    fi
    if ! diff -u <(sort "$work/linux.err") <(sort "$work/windows.err"); then
        echo "FAILED: $* said something else on standard error under Wine"
        failures=$((failures + 1))
    fi
    echo "$*: exit $windows_code, $(wc -l <"$work/windows.out") lines out, $(wc -l <"$work/windows.err") lines err"
}

compare list
compare status --json
# What the Windows build prints there holds to the schema too, whatever it gives on Linux.
here=$(cd "$(dirname "$0")" && pwd)
if ! "$here/../support/check_json_lines.py" "$here/../../docs/json/status.schema.json" \
    "$work/windows.out"; then
    echo "FAILED: status --json under Wine printed a line that docs/json/status.schema.json refuses"
    failures=$((failures + 1))
fi
compare update --all --yes
compare update --all
[[ $failures -eq 0 ]] || exit 1
echo "the command line under Wine gives what it gives on Linux"
