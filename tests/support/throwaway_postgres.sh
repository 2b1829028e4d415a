#!/usr/bin/env bash
# A throwaway PostgreSQL 15 cluster for the central store's tests, in a directory of the test's
# own: a Unix socket there and TLS on loopback, with a CA and a server certificate for
# "localhost" made here, the central schema loaded, and three login roles (stations st1 and st2,
# reader rd) whose passwords are in DIR/pgpass. initdb refuses root: as root the server runs as
# nobody, who owns DIR.
#   throwaway_postgres.sh start DIR SCHEMA.sql [PID]
#                                                 make the cluster and start it; DIR/port. With
#                                                 PID, the server and DIR go when that process
#                                                 ends, however it ends (a crash, a sanitizer's
#                                                 halt), rather than outlive a test
#   throwaway_postgres.sh stop DIR [MODE]         pg_ctl stop (-m fast, or immediate)
#   throwaway_postgres.sh resume DIR              start it again, on the same port
#   throwaway_postgres.sh sql DIR STATEMENT       run a statement as the cluster's superuser
set -euo pipefail
bin=/usr/lib/postgresql/15/bin
command=$1
dir=$2

as_owner() {
    if [[ $(id -u) -eq 0 ]]; then
        setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"
    else
        "$@"
    fi
}

server_start() {
    as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start >/dev/null
}

case "$command" in
    start)
        schema=$3
        owner_pid=${4:-}
        mkdir -p "$dir/socket"
        # The CA, and the server's certificate for localhost alone: a client that asks for
        # 127.0.0.1 with verify-full is shown a certificate for another host.
        openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=virlok-test-ca \
            -keyout "$dir/ca.key" -out "$dir/ca.crt" 2>/dev/null
        openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout "$dir/server.key" \
            -out "$dir/server.csr" 2>/dev/null
        printf 'subjectAltName=DNS:localhost\n' >"$dir/server.ext"
        openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.crt" -CAkey "$dir/ca.key" \
            -CAcreateserial -days 2 -extfile "$dir/server.ext" -out "$dir/server.crt" 2>/dev/null
        chmod 600 "$dir/server.key"
        [[ $(id -u) -ne 0 ]] || chown -R nobody:nogroup "$dir"
        as_owner "$bin/initdb" -D "$dir/data" -U admin --auth-local=trust --auth-host=reject \
            -E UTF8 --locale=C.UTF-8 >/dev/null
        cat >>"$dir/data/postgresql.conf" <<CONF
include 'port.conf'
listen_addresses = '127.0.0.1'
unix_socket_directories = '$dir/socket'
ssl = on
ssl_cert_file = '$dir/server.crt'
ssl_key_file = '$dir/server.key'
password_encryption = 'scram-sha-256'
fsync = off
CONF
        cat >"$dir/data/pg_hba.conf" <<HBA
local all admin trust
local all all scram-sha-256
hostssl all all 127.0.0.1/32 scram-sha-256
HBA
        # A free port, asked of the kernel; a test beside this one may take it before the server
        # binds it, and then another is tried.
        for attempt in 1 2 3 4 5; do
            port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
            echo "$port" >"$dir/port"
            echo "port = $port" >"$dir/data/port.conf"
            [[ $(id -u) -ne 0 ]] || chown nobody:nogroup "$dir/port" "$dir/data/port.conf"
            if server_start; then
                break
            fi
            [[ $attempt -lt 5 ]] || { cat "$dir/server.log" >&2; exit 1; }
        done
        if [[ -n $owner_pid ]]; then
            # Detached from every stream, so that nothing waits on it for output.
            setsid bash -c 'while kill -0 "$1" 2>/dev/null; do sleep 1; done
                "$2" stop "$3" immediate; rm -rf "$3"' watch "$owner_pid" "$0" "$dir" \
                </dev/null >/dev/null 2>&1 &
        fi
        PGDATABASE_OVERRIDE=postgres "$0" sql "$dir" "CREATE DATABASE central"
        psql -X -q -v ON_ERROR_STOP=1 -h "$dir/socket" -p "$port" -U admin -d central \
            -f "$schema" >/dev/null
        "$0" sql "$dir" "CREATE ROLE st1 LOGIN IN ROLE virlok_station PASSWORD 'st1-secret';
            CREATE ROLE st2 LOGIN IN ROLE virlok_station PASSWORD 'st2-secret';
            CREATE ROLE rd LOGIN IN ROLE virlok_reader PASSWORD 'rd-secret';"
        {
            for host in "$dir/socket" localhost 127.0.0.1; do
                for role in st1 st2 rd; do
                    echo "$host:$port:central:$role:$role-secret"
                done
            done
        } >"$dir/pgpass"
        chmod 600 "$dir/pgpass"
        [[ $(id -u) -ne 0 ]] || chown root:root "$dir/pgpass"
        ;;
    stop) as_owner "$bin/pg_ctl" -D "$dir/data" -m "${3:-fast}" -w -t 60 stop >/dev/null ;;
    resume) server_start ;;
    sql)
        psql -X -q -A -t -v ON_ERROR_STOP=1 -h "$dir/socket" -p "$(cat "$dir/port")" -U admin \
            -d "${PGDATABASE_OVERRIDE:-central}" -c "$3"
        ;;
    *)
        echo "usage: $0 start DIR SCHEMA | stop DIR [MODE] | resume DIR | sql DIR STATEMENT" >&2
        exit 64
        ;;
esac
