#!/usr/bin/env bash
# The first command: installs what is missing, builds tlvxclient, makes the demo database
# build/demo/smserv.fdb (schema and demo rows of the user DEMO), writes build/tlvxclient.ini
# when there is none, and starts the client on it.
#
#   bash scripts/demo.sh            keep an existing demo database
#   bash scripts/demo.sh --fresh    make the demo database anew
#   bash scripts/demo.sh --prepare  make the database and the settings, start nothing
#
# The database is opened by Firebird's embedded engine (no server process). The embedded
# engine checks no password: the file's permissions are its only guard, so the file is
# kept readable by its owner only. Where the embedded engine cannot open the file, a
# private server is started instead (scripts/fbserver.sh) and stopped when the client ends.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
. scripts/common.sh

fresh=0 prepare=0
case "${1:-}" in
"") ;;
--fresh) fresh=1 ;;
--prepare) prepare=1 ;;
*) tlvx_die "usage: bash scripts/demo.sh [--fresh|--prepare]" ;;
esac

tlvx_ensure_packages build demo
tlvx_build tlvxclient

project=$PWD
demo_dir=$project/build/demo
db=$demo_dir/smserv.fdb
ini=$project/build/tlvxclient.ini
client=$project/build/tlvxclient
case "$project" in *"'"*) tlvx_die "the project path may not hold a quote: $project" ;; esac

mkdir -p "$demo_dir/lock" "$demo_dir/tmp"
chmod 700 "$demo_dir"
# The shared lock folder /tmp/firebird belongs to the firebird group: ordinary users need
# their own. The client started below inherits these.
export FIREBIRD_LOCK=$demo_dir/lock FIREBIRD_TMP=$demo_dir/tmp

# SQL that fills a new database: schema, demo rows, the DEMO account's role.
fill_sql() {
    cat <<EOF
INPUT '$project/db/schema.sql';
INPUT '$project/db/demo-data.sql';
GRANT TLVXUSER TO DEMO;
COMMIT;
EOF
}

create_embedded() {
    rm -f "$db.new"
    isql-fb -q -bail -ch UTF8 -user SYSDBA >/dev/null <<EOF
SET NAMES UTF8;
SET SQL DIALECT 3;
CREATE DATABASE '$db.new' PAGE_SIZE 16384 DEFAULT CHARACTER SET WIN1251;
$(fill_sql)
EOF
    chmod 600 "$db.new"
    mv "$db.new" "$db"
}

# DEMO with role TLVXUSER sees its own rows through the views: what the client will do.
embedded_works() {
    local out
    out=$(isql-fb -q -user DEMO -password demo -role TLVXUSER "$db" 2>&1 <<'EOF'
SELECT 'DEMO-CHECK', CURRENT_USER, CURRENT_ROLE, COUNT(*) FROM SMSOUTUSER;
EOF
    ) || return 1
    grep -Eq 'DEMO-CHECK +DEMO +TLVXUSER +[1-9]' <<<"$out"
}

# The settings file the client reads: Windows-1251, CR LF, readable by its owner only.
write_ini() { # local file server password
    local tmp=$ini.new
    rm -f "$tmp"
    (
        umask 077
        printf '[DataSource]\r\nDBFBlocal=%s\r\nDBFBfile=%s\r\nDBFBserver=%s\r\nDBFBusername=DEMO\r\nDBFBpwd=%s\r\nDBFBrole=TLVXUSER\r\n' \
            "$1" "$2" "$3" "$4" | iconv -f UTF-8 -t CP1251 >"$tmp"
    ) || { rm -f "$tmp"; tlvx_die "cannot write $ini (a path outside Windows-1251?)"; }
    chmod 600 "$tmp"
    mv "$tmp" "$ini"
}

have_display() {
    [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ] || [ -n "${QT_QPA_PLATFORM:-}" ]
}

if [ "$fresh" = 1 ]; then
    rm -f "$db"
fi
if [ ! -f "$db" ]; then
    tlvx_say "creating the demo database $db"
    create_embedded || rm -f "$db.new"
fi

if [ -f "$db" ] && embedded_works; then
    if [ ! -f "$ini" ]; then
        write_ini 1 "$db" localhost demo
        tlvx_say "wrote $ini (local database, user DEMO)"
    fi
    [ "$prepare" = 0 ] || exit 0
    have_display || tlvx_die "no display: the demo database is ready; start $client in a graphical session"
    tlvx_say "starting $client"
    exec "$client"
fi

# Fallback: a private server on a loopback port, with the demo database made over TCP.
[ "$prepare" = 0 ] || tlvx_die "the embedded engine cannot open $db; the server fallback lives only while the client runs"
tlvx_say "the embedded engine cannot open $db: starting a private server"
have_display || tlvx_die "no display: start this script in a graphical session"
srv=$demo_dir/server
trap 'bash scripts/fbserver.sh stop "$srv" || true' EXIT
bash scripts/fbserver.sh start "$srv" --no-testdb
SYSDBA_PASSWORD=$(sed -n 's/^SYSDBA_PASSWORD=//p' "$srv/secrets")
PORT=$(sed -n 's/^PORT=//p' "$srv/secrets")
demo_pw=$(random_password)
srv_db=$srv/data/smserv.fdb
env FIREBIRD="$srv/root" isql-fb -q -bail -ch UTF8 >/dev/null <<EOF
SET NAMES UTF8;
SET SQL DIALECT 3;
CREATE DATABASE '127.0.0.1/$PORT:$srv_db' USER 'SYSDBA' PASSWORD '$SYSDBA_PASSWORD'
  PAGE_SIZE 16384 DEFAULT CHARACTER SET WIN1251;
CREATE OR ALTER USER DEMO PASSWORD '$demo_pw';
$(fill_sql)
EOF
# The server's address and the password change with every start: the settings follow.
write_ini 0 "$srv_db" "127.0.0.1/$PORT" "$demo_pw"
tlvx_say "wrote $ini (server 127.0.0.1/$PORT, user DEMO); the demo database is made anew each time in this mode"
tlvx_say "starting $client"
status=0
"$client" || status=$?
exit "$status"
