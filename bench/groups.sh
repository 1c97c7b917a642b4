#!/usr/bin/env bash
# Group members, the group-restricted lists and jobs 7-14 over 50,000 clients, on a database
# and with the relation table's indexes chosen:
#   bash bench/groups.sh [stand-in|years] [stand-in|owner] [--before]
# stand-in: a fresh database filled by bench_groups (100,000 clients, 150,000 relations);
# years: the years-of-use database of bench/yearsdb.sh.
# stand-in indexes: the stand-in's own on the relation table; owner: only its key and owner index.
# --before also runs the member read and the lists' first rows as they were (a check per
# client row), each cancelled after 120 s.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
project=$(dirname "$here")
db=${1:-stand-in}
links=${2:-stand-in}
before=${3:-}
build="$project/build-bench"
run="$project/.run/benchgroups"

# shellcheck disable=SC1091
source "$here/servers.sh"
bench_build bench_groups
bin="$build/bench/bench_groups"

if [ "$db" = years ]; then
    bench_on_years "$run" "$links"
else
    bash "$project/scripts/fbserver.sh" stop "$run" >/dev/null 2>&1 || true
    rm -rf "$run"
    bench_on_standin "$run"
    "$bin" fill
    if [ "$links" = owner ]; then
        ISC_USER=SYSDBA ISC_PASSWORD="$TLVX_BENCH_SYSDBA_PASSWORD" isql-fb -q "$TLVX_BENCH_DB" <"$here/ownerindex.sql"
    fi
fi

echo "== $db database, relation table indexes: $links"
if [ "$before" = --before ]; then
    "$bin" old-members
    TLVX_BENCH_BEFORE=1 "$bin" lists 1 | grep '^before'
fi
"$bin" members
"$bin" lists
"$bin" jobs 50000
