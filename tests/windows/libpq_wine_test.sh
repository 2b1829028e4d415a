#!/usr/bin/env bash
# The Windows build's libpq and OpenSSL under Wine against a PostgreSQL 15 server of the test's
# own on loopback, which takes TLS connections only, with a password (SCRAM), and shows a
# certificate for 127.0.0.1 and localhost from a certificate authority made for the run:
# sslmode=verify-full with that authority connects over TLS, by address and by name; a host name
# the certificate does not name, an authority that did not sign it and a wrong password are
# refused, each for its own reason; and neither password appears in anything the probe prints.
# Then the Windows demo forwards a simulated device's update to the central store on that server,
# as a station does: the schema installed, a station's role of its own, verify-full, the
# password in the pgpass file; the record arrives ended, once.
#   libpq_wine_test.sh WINE_RUN LIBPQ_PROBE DEMO CENTRAL_SQL
# initdb and the server refuse to run as root: as root they run as nobody.
set -euo pipefail
wine_run=$1 probe=$2 demo=$3 central_sql=$4
pg_bin=/usr/lib/postgresql/15/bin
work=$(mktemp -d)
server_user=()
[[ $(id -u) -ne 0 ]] || server_user=(runuser -u nobody --)
stop_server() {
    if [[ -e "$work/data/postmaster.pid" ]]; then
        "${server_user[@]}" "$pg_bin/pg_ctl" -D "$work/data" -m immediate stop >/dev/null 2>&1 ||
            true
    fi
    rm -rf "$work"
}
trap stop_server EXIT

fail() {
    echo "libpq: FAILED: $*"
    exit 1
}

[[ -x "$pg_bin/initdb" ]] || fail "no PostgreSQL 15 server in $pg_bin (scripts/install-deps)"

# The authority, a second one that signs nothing the server shows, and the server's certificate.
(
    cd "$work"
    for authority in ca other-ca; do
        openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
            -subj "/CN=virlok test $authority" -addext "basicConstraints=critical,CA:TRUE" \
            -addext "keyUsage=critical,keyCertSign" -keyout "$authority.key" -out "$authority.crt"
    done
    openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
        -subj "/CN=localhost" -keyout server.key -out server.csr
    printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' >server.ext
    openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 \
        -extfile server.ext -out server.crt
) >"$work/openssl.log" 2>&1 || fail "the certificates could not be made: $(cat "$work/openssl.log")"

# Throwaway passwords, made for this run.
password=$(openssl rand -hex 16)
wrong_password=$(openssl rand -hex 16)
chmod 755 "$work"
mkdir "$work/data"
printf '%s\n' "$password" >"$work/password"
if [[ ${#server_user[@]} -gt 0 ]]; then
    chown nobody "$work/data" "$work/password" "$work/server.key"
fi
chmod 600 "$work/server.key"
"${server_user[@]}" "$pg_bin/initdb" -D "$work/data" -U station --pwfile="$work/password" \
    --auth=scram-sha-256 -E UTF8 --locale=C --no-sync >"$work/initdb.log" 2>&1 ||
    fail "initdb failed: $(cat "$work/initdb.log")"
rm -f "$work/password"
# TLS or nothing, from loopback alone, and no Unix socket.
printf 'hostssl postgres %s 127.0.0.1/32 scram-sha-256\n' station st1 >"$work/data/pg_hba.conf"
# A port that nothing listens on now, which the system chose.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])')
server_options=(-c listen_addresses=127.0.0.1 -p "$port" -c unix_socket_directories= -c ssl=on
    -c "ssl_cert_file=$work/server.crt" -c "ssl_key_file=$work/server.key")
"${server_user[@]}" "$pg_bin/pg_ctl" -D "$work/data" -l "$work/data/server.log" -w -t 60 \
    -o "${server_options[*]}" start >"$work/pg_ctl.log" 2>&1 ||
    fail "the server did not start: $(cat "$work/pg_ctl.log" "$work/data/server.log" 2>/dev/null)"

# Wine sees the host's root as drive Z:.
common="port=$port dbname=postgres user=station sslmode=verify-full connect_timeout=60"
ca="sslrootcert=Z:$work/ca.crt"
other_ca="sslrootcert=Z:$work/other-ca.crt"
right="password=$password"
wrong="password=$wrong_password"
# name | conninfo beside the common part | exit code | what the probe says
cases=(
    "by address|host=127.0.0.1 $ca $right|0|TLS in use: TLSv1.3"
    "by name|host=localhost $ca $right|0|TLS in use: TLSv1.3"
    "another host name|host=elsewhere.invalid hostaddr=127.0.0.1 $ca $right|2|does not match host"
    "another authority|host=127.0.0.1 $other_ca $right|2|certificate verify failed"
    "a wrong password|host=127.0.0.1 $ca $wrong|2|password authentication failed for user"
)
for case in "${cases[@]}"; do
    IFS='|' read -r name conninfo expected_code expected_text <<<"$case"
    code=0
    "$wine_run" "$probe" "$common $conninfo" >"$work/said" 2>&1 || code=$?
    said=$(cat "$work/said")
    ! grep -qF -e "$password" -e "$wrong_password" "$work/said" ||
        fail "$name: the probe printed a password"
    [[ $code -eq $expected_code ]] || fail "$name: exit code $code, not $expected_code: $said"
    grep -qF "$expected_text" "$work/said" || fail "$name: not \"$expected_text\": $said"
    [[ $expected_code -ne 0 ]] || grep -qx 'server version 15[0-9]*' "$work/said" ||
        fail "$name: no server version 15: $said"
    echo "libpq under Wine: $name: $(head -c 200 "$work/said" | tr '\n' ' ')"
done
# The station: the schema, a role of its own, and its password where libpq looks for it.
station_password=$(openssl rand -hex 16)
superuser="host=127.0.0.1 port=$port dbname=postgres user=station sslmode=verify-full"
superuser+=" sslrootcert=$work/ca.crt"
psql_as_owner() {
    PGPASSWORD=$password psql -X -q -v ON_ERROR_STOP=1 "$superuser" "$@"
}
psql_as_owner -f "$central_sql" >"$work/schema.log" 2>&1 ||
    fail "the central schema was not installed: $(cat "$work/schema.log")"
psql_as_owner -c "CREATE ROLE st1 LOGIN IN ROLE virlok_station PASSWORD '$station_password'" \
    >"$work/role.log" 2>&1 || fail "the station's role was not made: $(cat "$work/role.log")"
printf '127.0.0.1:%s:postgres:st1:%s\n' "$port" "$station_password" >"$work/pgpass"
chmod 600 "$work/pgpass"
export PGPASSFILE="Z:$work/pgpass"
local_data=$("$wine_run" cmd /c echo %LOCALAPPDATA% | tr -d '\r')
config=$("$wine_run" winepath -u "$local_data" | tr -d '\r')/virlok-updater
mkdir -p "$config"
printf 'host=127.0.0.1 port=%s dbname=postgres user=st1 sslmode=verify-full\nsslrootcert=Z:%s\n' \
    "$port" "$work/ca.crt" >"$config/demo-central.conf"
trap 'rm -f "$config/demo-central.conf"; stop_server' EXIT

"$wine_run" "$demo" update --device sim:1 --yes >"$work/update.log" 2>&1 ||
    fail "the demo's update failed: $(tail -5 "$work/update.log")"
code=0
"$wine_run" "$demo" history --forward >"$work/forward.log" 2>&1 || code=$?
! grep -qF "$station_password" "$work/forward.log" "$work/update.log" ||
    fail "the demo printed the station's password"
[[ $code -eq 0 ]] || fail "history --forward: exit code $code: $(cat "$work/forward.log")"
# This run's record, the newest in the demo's history, ended as it succeeded; every record that
# reached the server is one of the demo's, each once (earlier runs' went to earlier servers).
serial=112131415161718191A1B1C1
"$wine_run" "$demo" history --serial "$serial" --json >"$work/device.json" 2>/dev/null ||
    fail "the demo's history of $serial could not be read"
newest=$(python3 -c 'import json, sys; print(json.loads(sys.stdin.readline())["uuid"])' \
    <"$work/device.json")
# The whole history: the Windows tests before this one leave the demo's other devices' records.
"$wine_run" "$demo" history --json >"$work/local.json" 2>/dev/null ||
    fail "the demo's history could not be read"
psql_as_owner -At -c "SELECT uuid FROM virlok_updates" >"$work/central_uuids"
stray=$(python3 -c 'import json, sys
local = {json.loads(line)["uuid"] for line in open(sys.argv[1]) if line.strip()}
print(" ".join(uuid for uuid in open(sys.argv[2]).read().split() if uuid not in local))' \
    "$work/local.json" "$work/central_uuids")
[[ -z $stray ]] || fail "the central store holds records the demo never made: $stray"
newest_row=$(psql_as_owner -At -c "SELECT outcome, ended IS NOT NULL, station_role
    FROM virlok_updates WHERE uuid = '$newest'")
[[ $newest_row == 'succeeded|t|st1' ]] ||
    fail "this run's record is in the central store as \"$newest_row\""
echo "libpq under Wine: the demo's update forwarded as st1, ended, nothing else"
echo "libpq: passed"
