#!/usr/bin/env bash
# The demo's command line: every command on its three simulated devices, without a display, and
# messages that name the demo rather than virlok-updater.
set -euo pipefail
demo=${1:?usage: demo_command_line_test.sh VIRLOK_UPDATER_DEMO}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# No display: the command line needs none.
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
# The demo's history, where only this test finds it.
export XDG_STATE_HOME=$work/state

failures=0
fail() {
    echo "FAILED: $*"
    cat "$work/out" "$work/err"
    failures=$((failures + 1))
}
# run CODE ARGS...: runs the demo, output in $work/out and $work/err, and checks its exit code.
run() {
    local want=$1 got=0
    shift
    "$demo" "$@" >"$work/out" 2>"$work/err" </dev/null || got=$?
    [[ $got -eq $want ]] || fail "virlok-updater-demo $* exited $got, not $want"
}
# json_lines COMMAND: every line run left on standard output holds to COMMAND's schema.
here=$(cd "$(dirname "$0")" && pwd)
json_lines() {
    "$here/../support/check_json_lines.py" "$here/../../docs/json/$1.schema.json" "$work/out" ||
        fail "$1 --json printed a line that docs/json/$1.schema.json refuses"
}

run 0 list
[[ $(grep -cE '^[0-9A-F]{24}  sim:[123]  маркер' "$work/out") -eq 3 ]] ||
    fail "list shows no three devices, each with its serial number first"
grep -q '  sim:3 .*маркер 0x88' "$work/out" || fail "the third device does not wait for an update"
run 0 status --json
json_lines status
[[ $(grep -c '^{"device":"sim:' "$work/out") -eq 3 ]] || fail "status --json gives no three objects"
run 0 update --device sim:3 --yes
grep -q 'sim:3: Прошивка успешно' "$work/err" || fail "update --device sim:3 did not succeed"
run 0 update --all --yes
[[ $(grep -c 'прошивка обновлена' "$work/out") -eq 3 ]] || fail "update --all did not update three"
run 10 update --all

# The station on the demo's plan: the three devices, a fourth that arrives, is pulled out
# mid-update (its block write fails: exit 6) and is plugged back in as a new plug-in; then the
# plan stops the station. One JSON line per plug-in, each as its update ended.
run 6 update --watch --yes --json
json_lines update
[[ $(wc -l <"$work/out") -eq 5 ]] || fail "the demo's station told no five plug-ins"
[[ $(grep -c '"outcome":"succeeded"' "$work/out") -eq 4 ]] || fail "the demo's station did not update four plug-ins"
grep -q '"device":"sim:4".*"outcome":"block-failed"' "$work/out" || fail "the pulled device's update did not fail"
grep -q '"device":"sim:5".*"outcome":"succeeded"' "$work/out" || fail "the device plugged back in was not updated again"
grep -q 'Подключений: 5; успешно 4, сбоев 1, пропущено 0, отказов 0' "$work/err" || fail "the station's summary does not count five plug-ins"

# start_update_all: `update --all --yes` in the background, $writer, once each of the three
# devices has written a tenth of its image, and so has its record begun and is between two
# bursts. Its output files are emptied first: the lines of an earlier run must not pass for
# this one's before the new process has opened them. The deadline only turns a hang into a
# failure; no load stretches an update of a few seconds to it.
start_update_all() {
    : >"$work/out"
    : >"$work/err"
    "$demo" update --all --yes >"$work/out" 2>"$work/err" </dev/null &
    writer=$!
    local device deadline=$((SECONDS + 300))
    for device in sim:1 sim:2 sim:3; do
        until grep -qxF "$device: 10%" "$work/err"; do
            if ! kill -0 "$writer" 2>/dev/null; then
                wait "$writer" || true
                fail "update --all ended before $device had written a tenth of its image"
                exit 1
            fi
            if ((SECONDS >= deadline)); then
                kill -KILL "$writer"
                wait "$writer" || true
                fail "update --all: $device wrote no tenth of its image within 5 minutes"
                exit 1
            fi
            sleep 0.05
        done
    done
}

# A closed terminal (SIGHUP) stops every device between two bursts, and the summary is said.
start_update_all
kill -HUP "$writer" || fail "update --all had ended by itself before SIGHUP"
got=0
wait "$writer" || got=$?
[[ $got -eq 7 ]] || fail "update --all ended by SIGHUP exited $got, not 7"
[[ $(grep -c '^sim:[123]: ' "$work/out") -eq 3 ]] || fail "SIGHUP left no summary of three devices"
grep -q 'прервано' "$work/out" || fail "SIGHUP interrupted no device"

# A reader of the progress that goes away ends no update: every device is written.
set +o pipefail
"$demo" update --all --yes 2>&1 >"$work/out" </dev/null | head -c 300 >/dev/null
got=${PIPESTATUS[0]}
set -o pipefail
[[ $got -eq 0 ]] || fail "update --all whose progress reader went away exited $got, not 0"
[[ $(grep -c 'прошивка обновлена' "$work/out") -eq 3 ]] ||
    fail "update --all whose progress reader went away did not update three"
# Every update above is on record in the demo's own history, private to the user; one cut off
# by a kill keeps a record without an end, which is shown as interrupted.
history=$XDG_STATE_HOME/virlok-updater/demo-history.sqlite
start_update_all
kill -KILL "$writer" || fail "update --all had ended by itself before SIGKILL"
wait "$writer" || true
run 0 history --json
json_lines history
[[ $(grep -c '"outcome":"interrupted"' "$work/out") -eq 3 ]] || fail "a killed update --all left no three interrupted records"
[[ $(grep -c '"outcome":"succeeded"' "$work/out") -eq 11 ]] ||
    fail "history does not hold the eleven updates that succeeded (the station's four among them)"
[[ $(grep -c '"outcome":"stopped"' "$work/out") -eq 3 ]] || fail "history does not hold the three updates SIGHUP stopped"
run 0 history --device sim:1 --limit 1
grep -q 'оборвано' "$work/out" || fail "the table does not show the newest record of sim:1 as interrupted"
[[ $(stat -c %a "$(dirname "$history")") == 700 ]] || fail "the history's directory is not private"
[[ $(stat -c %a "$history") == 600 ]] || fail "the history is readable by others"
if command -v sqlite3 >/dev/null; then
    [[ $(sqlite3 "$history" 'PRAGMA integrity_check; PRAGMA journal_mode' | tr '\n' ' ') == "ok wal " ]] ||
        fail "the history is not whole, or not in write-ahead logging"
fi
run 64 history --limit 0

run 0 --help
grep -q '^  virlok-updater-demo list' "$work/out" || fail "--help does not name the demo"
run 0 --version
grep -q '^virlok-updater-demo [0-9]' "$work/out" || fail "--version does not name the demo"
grep -q 'SHA-256' "$work/out" || fail "--version does not name the image"
run 64 stauts --json
grep -q '^virlok-updater-demo: Неизвестная команда: stauts; может быть, status?' "$work/err" ||
    fail "the usage error does not name the demo and the nearest command"
grep -q 'Подробнее: virlok-updater-demo --help' "$work/err" || fail "the usage error points elsewhere"

[[ $failures -eq 0 ]] || exit 1
echo "demo command line ok"
