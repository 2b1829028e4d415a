#!/usr/bin/env bash
# Every --json line the commands print holds to its schema in docs/json/: the demo's commands in
# the situations that give each shape (several devices, one that waits for an update, updates
# declined, succeeded and stopped, records with and without an end, a Russian locale), then
# lines of the shapes the demo's devices never give, which a schema must take or refuse.
set -euo pipefail
demo=${1:?usage: json_schema_test.sh VIRLOK_UPDATER_DEMO SOURCE_DIR}
source=${2:?usage: json_schema_test.sh VIRLOK_UPDATER_DEMO SOURCE_DIR}
checker=$source/tests/support/check_json_lines.py
schemas=$source/docs/json
work=$(mktemp -d)
writer=
cleanup() {
    if [[ -n $writer ]]; then
        kill "$writer" 2>/dev/null || true
        wait "$writer" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
export XDG_RUNTIME_DIR=$work/run XDG_STATE_HOME=$work/state
mkdir -m 700 "$XDG_RUNTIME_DIR"

failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}
# valid SCHEMA WHAT: every line of $work/out holds to docs/json/SCHEMA.schema.json.
valid() {
    "$checker" "$schemas/$1.schema.json" "$work/out" || fail "$2 printed a line its schema refuses"
}
# json CODE LINES SCHEMA ARGS...: runs the demo, with the variables $settings adds, checks its
# exit code, how many lines it printed on standard output, and each line against the schema.
settings=()
json() {
    local want=$1 lines=$2 schema=$3 got=0
    shift 3
    env "${settings[@]}" "$demo" "$@" >"$work/out" 2>"$work/err" </dev/null || got=$?
    [[ $got -eq $want ]] || { fail "$* exited $got, not $want"; cat "$work/err"; }
    [[ $(wc -l <"$work/out") -eq $lines ]] || fail "$* printed $(wc -l <"$work/out") lines, not $lines"
    valid "$schema" "$*"
}

# The schemas themselves, each a JSON Schema, before any line is checked against them.
for schema in "$schemas"/*.schema.json; do
    "$checker" "$schema" </dev/null || fail "${schema##*/} is no JSON Schema"
done

# A history with no record yet prints nothing.
json 0 0 history history --json
json 0 3 list list --json
grep -q '"device":"sim:3",.*"marker":136,"firmware_valid":false' "$work/out" ||
    fail "list --json does not show sim:3 waiting for an update"
json 0 3 status status --json
json 0 1 status status --device sim:3 --json
grep -q '"marker":136' "$work/out" || fail "status --device sim:3 --json does not show marker 136"
# No --yes and no answer: declined before anything is sent, each with its reason.
json 10 3 update update --all --json
[[ $(grep -c '"outcome":"declined","reason":"' "$work/out") -eq 3 ]] ||
    fail "update --all without an answer declined no three devices with a reason"
json 0 1 update update --device sim:3 --yes --json
grep -q '"outcome":"succeeded"' "$work/out" || fail "update --device sim:3 --yes --json did not succeed"

# In a Russian locale, which writes decimal commas, with an image from a file: unsigned, as a
# developer's own build (no key this test could make is one the demo trusts).
mkdir "$work/locale"
localedef -i ru_RU -f UTF-8 "$work/locale/ru_RU.UTF-8" ||
    fail "no Russian locale could be made (scripts/install-deps installs locales)"
settings=(LOCPATH="$work/locale" LC_ALL=ru_RU.UTF-8)
[[ $(env "${settings[@]}" printf '%.1f' 1.5) == '1,5' ]] ||
    fail "the Russian locale writes no decimal comma: the check below proves nothing"
(yes 'an image for the schema check' || true) | head -c 114688 >"$work/firmware.bin"
json 0 3 update update --all --yes --json --image "$work/firmware.bin" --allow-unsigned
[[ $(grep -c '"image_version":null,"signer_key":null,"image_unsigned":true' "$work/out") -eq 3 ]] ||
    fail "update --allow-unsigned --json does not say the image went unsigned"
# Without the option the same file is refused on every device, sending nothing.
json 4 3 update update --all --yes --json --image "$work/firmware.bin"
[[ $(grep -c '"outcome":"unsigned",.*"exit_code":4' "$work/out") -eq 3 ]] ||
    fail "update --image of an unsigned file --json refused no three devices as unsigned"
settings=()

# While an update runs, its records have no end; a closed terminal (SIGHUP) then stops it.
"$demo" update --all --yes --json >"$work/update.out" 2>"$work/update.err" </dev/null &
writer=$!
for _ in $(seq 600); do
    grep -q ': 10%' "$work/update.err" && break
    sleep 0.05
done
json 0 3 history history --limit 3 --json
[[ $(grep -c '"ended":null,.*"outcome":"interrupted"' "$work/out") -eq 3 ]] ||
    fail "history --json during an update shows no three records without an end"
kill -HUP "$writer"
got=0
wait "$writer" || got=$?
writer=
[[ $got -eq 7 ]] || fail "update --all --yes --json ended by SIGHUP exited $got, not 7"
cp "$work/update.out" "$work/out"
[[ $(grep -c '"outcome":"stopped"' "$work/out") -eq 3 ]] || fail "SIGHUP stopped no three devices"
valid update "update --all --yes --json ended by SIGHUP"
# Every record: declined (refused), succeeded, from a file (unsigned, then refused so), stopped.
json 0 13 history history --json
grep -q '"outcome":"declined",.*"refused":true' "$work/out" || fail "history --json holds no refusal"
grep -q '"image_source":"file","image_path":"' "$work/out" || fail "history --json names no image file"
grep -q '"outcome":"succeeded",.*"image_source":"file",.*"image_unsigned":true' "$work/out" ||
    fail "history --json does not say the image went unsigned"
grep -q '"outcome":"unsigned",.*"refused":true' "$work/out" ||
    fail "history --json holds no refusal of an unsigned image"

# Shapes the demo's devices never give, and lines a schema must refuse: SCHEMA VERDICT LINE.
digest=e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855
while read -r schema verdict line; do
    printf '%s\n' "$line" >"$work/out"
    got=0
    "$checker" "$schemas/$schema.schema.json" "$work/out" >"$work/verdict" || got=$?
    case $verdict:$got in
        valid:0 | refused:1) ;;
        *)
            cat "$work/verdict"
            fail "$schema.schema.json: $line: not $verdict"
            ;;
    esac
done <<EOF
list valid {"device":"/dev/hidraw3","error":"busy"}
list valid {"device":"/dev/hidraw3","error":"access-denied"}
status valid {"device":"/dev/hidraw3","error":"gone"}
status valid {"device":"/dev/hidraw3","error":"cannot-open"}
status valid {"device":"/dev/hidraw3","battery_mv":null,"battery_low":null,"serial":null,"marker":null,"firmware_valid":null,"version":null}
status valid {"device":"/dev/hidraw3","battery_mv":3412,"battery_low":true,"serial":"112131415161718191A1B1C1","marker":255,"firmware_valid":false,"version":null}
update valid {"device":"/dev/hidraw3","serial":null,"outcome":"access-denied","reason":"нет доступа","exit_code":3,"seconds":0.000,"image_sha256":"$digest","image_version":null,"signer_key":null,"image_unsigned":false,"record_id":null}
update valid {"device":"/dev/hidraw3","serial":null,"outcome":"succeeded","reason":null,"exit_code":0,"seconds":1.524,"image_sha256":"$digest","image_version":"I1.09","signer_key":"625A8A513CBFD2","image_unsigned":false,"record_id":4}
update valid {"device":"/dev/hidraw3","serial":null,"outcome":"older-version","reason":"образ старше","exit_code":4,"seconds":0.000,"image_sha256":"$digest","image_version":"I1.08","signer_key":"FD3172F2EDD495D4","image_unsigned":false,"record_id":5}
history valid {"id":9,"started":"2027-01-04T13:41:59.278Z","ended":"2027-01-04T13:41:59.278Z","serial":null,"device":"/dev/hidraw3","outcome":"unanswered","reason":"устройство не отвечает","refused":true,"image_sha256":"$digest","image_source":"built-in","image_path":null,"image_version":null,"signer_key":null,"image_unsigned":false,"face":"window","version_before":null,"marker_before":null,"blocks_confirmed":0,"program_version":"1.0.0"}
history valid {"id":9,"started":"2027-01-04T13:41:59.278Z","ended":"2027-01-04T13:41:59.278Z","serial":null,"device":"/dev/hidraw3","outcome":"revoked-key","reason":"ключ отозван","refused":true,"image_sha256":"$digest","image_source":"system","image_path":"/usr/share/virlok-updater/firmware.bin","image_version":null,"signer_key":null,"image_unsigned":false,"face":"window","version_before":null,"marker_before":null,"blocks_confirmed":0,"program_version":"1.0.0"}
history valid {"id":9,"started":"2027-01-04T13:41:59.278Z","ended":"2027-01-04T13:41:59.278Z","serial":null,"device":"/dev/hidraw3","outcome":"succeeded","reason":null,"refused":false,"image_sha256":"$digest","image_source":"file","image_path":"/srv/firmware.bin","image_version":"I1.09","signer_key":"625A8A513CBFD2","image_unsigned":false,"face":"command-line","version_before":"I1.08","marker_before":1,"blocks_confirmed":7168,"program_version":"1.0.0"}
list refused Вирлок-18 не найден
update refused {"device":"/dev/hidraw3","serial":null,"outcome":"access-denied","reason":"нет доступа","exit_code":3,"seconds":0.000,"image_sha256":"$digest","record_id":null}
update refused {"device":"/dev/hidraw3","serial":null,"outcome":"succeeded","reason":null,"exit_code":0,"seconds":1.524,"image_sha256":"$digest","image_version":"I1.09","signer_key":"625a8a513cbfd2","image_unsigned":false,"record_id":4}
update refused {"device":"/dev/hidraw3","serial":null,"outcome":"succeeded","reason":null,"exit_code":0,"seconds":1.524,"image_sha256":"$digest","image_version":"","signer_key":null,"image_unsigned":false,"record_id":4}
history refused {"id":9,"started":"2027-01-04T13:41:59.278Z","ended":"2027-01-04T13:41:59.278Z","serial":null,"device":"/dev/hidraw3","outcome":"succeeded","reason":null,"refused":false,"image_sha256":"$digest","image_source":"file","image_path":"/srv/firmware.bin","image_version":"I1.09","signer_key":"0625A8A513CBFD2AA","image_unsigned":false,"face":"command-line","version_before":"I1.08","marker_before":1,"blocks_confirmed":7168,"program_version":"1.0.0"}
history refused {"id":9,"started":"2027-01-04T13:41:59.278Z","ended":"2027-01-04T13:41:59.278Z","serial":null,"device":"/dev/hidraw3","outcome":"unanswered","reason":"устройство не отвечает","refused":true,"image_sha256":"$digest","image_source":"built-in","image_path":null,"face":"window","version_before":null,"marker_before":null,"blocks_confirmed":0,"program_version":"1.0.0"}
list refused {"device":"/dev/hidraw3","error":"access denied"}
status refused {"device":"/dev/hidraw3","error":"cannot open"}
list refused {"device":"/dev/hidraw3","error":"busy","serial":null}
list refused {"device":"sim:1","battery_mv":4194,"battery_low":false,"serial":null,"marker":1,"firmware_valid":true,"version":"I1.08"}
status refused {"device":"sim:1","serial":null,"marker":1,"firmware_valid":true,"version":"I1.08"}
update refused {"device":"sim:1","serial":null,"outcome":"succeeded","reason":null,"exit_code":0,"seconds":1,524,"image_sha256":"$digest","record_id":1}
update refused {"device":"sim:1","serial":null,"outcome":"interrupted","reason":null,"exit_code":7,"seconds":0.227,"image_sha256":"$digest","record_id":1}
update refused {"device":"sim:1","serial":null,"outcome":"succeeded","reason":null,"exit_code":0,"seconds":1.524,"image_sha256":"${digest^^}","record_id":1}
history refused {"id":9,"started":"2027-01-04T16:41:59.278+03:00","ended":null,"serial":null,"device":"sim:1","outcome":"interrupted","reason":null,"refused":false,"image_sha256":"$digest","image_source":"placeholder","image_path":null,"face":"command-line","version_before":"I1.08","marker_before":1,"blocks_confirmed":0,"program_version":"1.0.0"}
history refused {"id":9,"started":"2027-01-04T13:41:59.278Z","ended":null,"serial":null,"device":"sim:1","outcome":"interrupted","reason":null,"refused":false,"image_sha256":"$digest","image_source":"placeholder","image_path":null,"face":"command-line","version_before":"I1.08","marker_before":1,"blocks_confirmed":0}
list valid {"device":"sim:1","serial":null,"marker":1,"firmware_valid":true,"version":"V . 7"}
list refused {"device":"sim:1","serial":null,"marker":1,"firmware_valid":true,"version":"Ax\u001bc"}
status refused {"device":"sim:1","battery_mv":4194,"battery_low":false,"serial":null,"marker":1,"firmware_valid":true,"version":"11.08"}
status refused {"device":"sim:1","battery_mv":4194,"battery_low":false,"serial":null,"marker":1,"firmware_valid":true,"version":"É1.08"}
history refused {"id":9,"started":"2027-01-04T13:41:59.278Z","ended":null,"serial":null,"device":"sim:1","outcome":"interrupted","reason":null,"refused":false,"image_sha256":"$digest","image_source":"placeholder","image_path":null,"face":"command-line","version_before":"I1.0\u0000","marker_before":1,"blocks_confirmed":0,"program_version":"1.0.0"}
EOF

[[ $failures -eq 0 ]] || exit 1
echo "every --json line holds to its schema"
