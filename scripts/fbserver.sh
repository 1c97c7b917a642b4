#!/usr/bin/env bash
# A private Firebird 3 server for the tests: its own root, lock and temp folders, its own
# security database with a SYSDBA password chosen here, listening on a free loopback port.
#
#   fbserver.sh start DIR [--no-testdb]
#       Stops a server left in DIR by an earlier run, starts a new one, and (unless
#       --no-testdb) creates DIR/data/test.fdb from db/schema.sql with the test accounts
#       TUSER1, TUSER2 (TLVXUSER), TOPER1 (TLVXOPER) and TADMIN1 (TLVXADMIN, user manager),
#       then writes DIR/env.sh with the TLVX_TEST_* variables the tests read.
#   fbserver.sh stop DIR
#       Stops the server started in DIR (by the process id in DIR/server.pid).
#
# Secrets live only in DIR/env.sh and DIR/secrets (mode 600); passwords reach isql-fb on
# its standard input, never on a command line.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
project=$(dirname "$here")
# TLVX_SCHEMA: another schema script for the test database (scripts/variant-schema.sh makes one).
schema="${TLVX_SCHEMA:-$project/db/schema.sql}"
# shellcheck source=common.sh
. "$here/common.sh"

die() { echo "fbserver.sh: $*" >&2; exit 1; }
say() { echo "fbserver.sh: $*" >&2; }

usage() { die "usage: fbserver.sh start DIR [--no-testdb] | stop DIR"; }

[ $# -ge 2 ] || usage
cmd=$1
if [ "$cmd" = stop ] && [ ! -d "$2" ]; then exit 0; fi
mkdir -p "$2"
dir=$(cd "$2" && pwd)
case "$dir" in *"'"*|*'"'*|*:*) die "the folder path may not hold quotes or colons: $dir" ;; esac

root="$dir/root"
data="$dir/data"
pidfile="$dir/server.pid"
server_bin=/usr/sbin/firebird

fb_home() {
    local d
    for d in /usr/lib/*/firebird/3.0 /usr/lib/firebird/3.0; do
        if [ -f "$d/firebird.msg" ] && [ -f "$d/intl/libfbintl.so" ]; then
            echo "$d"; return 0
        fi
    done
    die "Firebird 3 server files not found (install firebird3.0-server)"
}

# Inode of the socket listening on 127.0.0.1/0.0.0.0/:: PORT, empty when none.
listen_inode() {
    local hex
    hex=$(printf ':%04X' "$1")
    awk -v p="$hex" '$4 == "0A" && substr($2, length($2) - 4) == p { print $10; exit }' \
        /proc/net/tcp /proc/net/tcp6 2>/dev/null || true
}

# True when process PID holds socket INODE.
holds_socket() {
    local fd
    for fd in /proc/"$1"/fd/*; do
        [ "$(readlink "$fd" 2>/dev/null)" = "socket:[$2]" ] && return 0
    done
    return 1
}

# True when PID is a Firebird server started with this DIR's root.
is_our_server() {
    local pid=$1
    [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 1
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "FIREBIRD=$root"
}

stop_server() {
    [ -f "$pidfile" ] || return 0
    local pid i
    pid=$(cat "$pidfile")
    if is_our_server "$pid"; then
        # Usually gone within 2-3 s. A server left idle for a minute or more now and then
        # ignores SIGTERM for good; its databases are throwaway, so it is killed then.
        kill -TERM "$pid" 2>/dev/null || true
        for i in $(seq 1 100); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        if kill -0 "$pid" 2>/dev/null; then
            say "server $pid did not stop on SIGTERM within 10 s, killing it"
            kill -KILL "$pid" 2>/dev/null || true
            sleep 0.2
        fi
    fi
    rm -f "$pidfile"
}

fb_env() {
    env FIREBIRD="$root" FIREBIRD_LOCK="$dir/lock" FIREBIRD_TMP="$dir/tmp" "$@"
}

write_conf() { # PORT [restrict]
    {
        echo "RemoteServicePort = $1"
        echo "RemoteBindAddress = 127.0.0.1"
        echo "SecurityDatabase = $root/security3.fdb"
        echo "ServerMode = Super"
        echo "UdfAccess = None"
        if [ "${2:-}" = restrict ]; then echo "DatabaseAccess = Restrict $data"; fi
    } >"$root/firebird.conf"
}

make_root() {
    local home
    home=$(fb_home)
    rm -rf "$root" "$data" "$dir/lock" "$dir/tmp"
    rm -f "$dir/env.sh" "$dir/secrets" "$dir/port"
    mkdir -p "$root/intl" "$data" "$dir/lock" "$dir/tmp"
    chmod 700 "$dir"
    ln -s "$home/firebird.msg" "$root/firebird.msg"
    cp -L "$home/plugins.conf" "$root/plugins.conf"
    # WIN1251 is "not installed" when libfbintl.so is a symlink: copy it
    cp -L "$home/intl/libfbintl.so" "$root/intl/libfbintl.so"
    cp -L "$home/intl/fbintl.conf" "$root/intl/fbintl.conf"
    printf 'security.db = %s/security3.fdb\n{\n\tRemoteAccess = false\n}\n' "$root" >"$root/databases.conf"
}

# Security database and accounts, made by the embedded engine before the server runs.
make_security_db() {
    write_conf 3050
    fb_env isql-fb -q -bail >/dev/null <<EOF
CREATE DATABASE '$root/security3.fdb';
CREATE USER SYSDBA PASSWORD '$sysdba_pw';
$(if [ "$with_testdb" = 1 ]; then cat <<USERS
CREATE USER TUSER1 PASSWORD '$user_pw';
CREATE USER TUSER2 PASSWORD '$user_pw';
CREATE USER TOPER1 PASSWORD '$user_pw';
CREATE USER TADMIN1 PASSWORD '$user_pw' GRANT ADMIN ROLE;
USERS
fi)
COMMIT;
EOF
}

launch() {
    local port pid inode i
    for port in $(seq 3051 3250); do
        [ -z "$(listen_inode "$port")" ] || continue
        write_conf "$port" restrict
        # no -p: with it the server ignores RemoteBindAddress and listens on every interface
        env FIREBIRD="$root" FIREBIRD_LOCK="$dir/lock" FIREBIRD_TMP="$dir/tmp" \
            "$server_bin" </dev/null >>"$dir/server.log" 2>&1 &
        pid=$!
        for i in $(seq 1 200); do
            inode=$(listen_inode "$port")
            if [ -n "$inode" ] && holds_socket "$pid" "$inode"; then
                echo "$pid" >"$pidfile"
                echo "$port" >"$dir/port"
                return 0
            fi
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.05
        done
        # somebody else took the port meanwhile, or the server failed: try the next port
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        say "no server of ours on port $port, trying the next one"
    done
    die "could not start a server (see $dir/server.log and /var/log/firebird/firebird3.0.log)"
}

make_test_db() {
    local port=$1
    # The administrator creates the database and so owns it: like SYSDBA, the owner may
    # grant every role and use every table whatever role it connects with (the
    # administration tab connects without one), while holding only TLVXADMIN itself.
    # Creating a database takes its security-database admin role, RDB$ADMIN.
    # Firebird lets a REVOKE remove only the revoker's own grants, so the administrator
    # also makes the test accounts' grants: it can take them back.
    fb_env isql-fb -q -bail -ch UTF8 >/dev/null <<EOF
SET NAMES UTF8;
SET SQL DIALECT 3;
CREATE DATABASE '127.0.0.1/$port:$data/test.fdb' USER 'TADMIN1' PASSWORD '$user_pw' ROLE 'RDB\$ADMIN'
  PAGE_SIZE 16384 DEFAULT CHARACTER SET WIN1251;
INPUT '$schema';
GRANT TLVXADMIN TO TADMIN1;
GRANT TLVXUSER TO TUSER1;
GRANT TLVXUSER TO TUSER2;
GRANT TLVXOPER TO TOPER1;
COMMIT;
EOF
    # An ordinary account reaches its views: fail here, not in every test.
    local out
    out=$(fb_env isql-fb -q -bail 2>&1 <<EOF
CONNECT '127.0.0.1/$port:$data/test.fdb' USER 'TUSER1' PASSWORD '$user_pw' ROLE 'TLVXUSER';
SELECT 'VIEWS-OK ' || CURRENT_ROLE FROM RDB\$DATABASE WHERE NOT EXISTS (SELECT 1 FROM SMSOUTUSER);
EOF
    ) || true
    case "$out" in *"VIEWS-OK TLVXUSER"*) ;; *) die "test database check failed: $out" ;; esac
}

write_env() {
    local port=$1
    (
        umask 077
        {
            printf 'export TLVX_TEST_SERVER=%q\n' "127.0.0.1/$port"
            printf 'export TLVX_TEST_DBFILE=%q\n' "$data/test.fdb"
            printf 'export TLVX_TEST_PASSWORD=%q\n' "$user_pw"
            printf 'export TLVX_TEST_SYSDBA_PASSWORD=%q\n' "$sysdba_pw"
        } >"$dir/env.sh"
    )
}

case "$cmd" in
start)
    with_testdb=1
    if [ "${3:-}" = --no-testdb ]; then with_testdb=0; fi
    [ -x "$server_bin" ] || die "$server_bin not found (install firebird3.0-server)"
    command -v isql-fb >/dev/null || die "isql-fb not found (install firebird3.0-utils)"
    [ "$with_testdb" = 0 ] || [ -f "$schema" ] || die "schema not found: $schema"
    stop_server
    # a start that fails half-way leaves no server behind
    started=0
    trap '[ "$started" = 1 ] || stop_server' EXIT
    make_root
    sysdba_pw=$(random_password)
    user_pw=$(random_password)
    make_security_db
    launch
    port=$(cat "$dir/port")
    (umask 077; printf 'SYSDBA_PASSWORD=%s\nPORT=%s\n' "$sysdba_pw" "$port" >"$dir/secrets")
    if [ "$with_testdb" = 1 ]; then
        make_test_db "$port"
        write_env "$port"
    fi
    started=1
    say "server $(cat "$pidfile") listening on 127.0.0.1/$port"
    ;;
stop)
    stop_server
    ;;
*)
    usage
    ;;
esac
