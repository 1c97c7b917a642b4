#!/usr/bin/env bash
# Stores a mailing of ROWS recipients (default 100,000) through the mailing writer over a loopback
# server and prints its rate next to the embedded engine's own prepared insert (alternating,
# medians of ROUNDS), to one literal statement per message, to the raw statement shapes (one insert,
# EXECUTE BLOCK of 10 to 200 rows) over the same server, and to the limits of one connection: the
# writer's block in the embedded engine and over loopback, and the server's own loop of the inserts.
#   bash bench/mailing.sh [ROWS [ROUNDS]]
#   bash bench/mailing.sh ROWS ROUNDS years [stand-in|owner]   on the years-of-use database
# Builds a Release tree of its own in build-bench/.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
project=$(dirname "$here")
rows=${1:-100000}
rounds=${2:-3}
where=${3:-stand-in}
links=${4:-stand-in}
build="$project/build-bench"
run="$project/.run/benchmail"
case "$project" in *"'"*) echo "mailing.sh: the project path may not hold a quote" >&2; exit 1 ;; esac

# shellcheck disable=SC1091
source "$here/servers.sh"
bench_build bench_mailing

if [ "$where" = years ]; then
    bench_on_years "$run" "$links"
    echo "database: years of use, relation table indexes: $links"
else
    bench_on_standin "$run"
    echo "database: the stand-in, fresh"
fi

# The embedded engine cannot open a file the server holds: it gets a fresh database of its own,
# with its own lock folder.
emb="$run/embedded"
rm -rf "$emb"
mkdir -p "$emb/lock" "$emb/tmp"
export FIREBIRD_LOCK="$emb/lock" FIREBIRD_TMP="$emb/tmp"
isql-fb -q -bail -ch UTF8 -user SYSDBA >/dev/null <<SQL
SET NAMES UTF8;
SET SQL DIALECT 3;
CREATE DATABASE '$emb/bench.fdb' PAGE_SIZE 16384 DEFAULT CHARACTER SET WIN1251;
INPUT '$project/db/schema.sql';
GRANT TLVXUSER TO BENCH;
COMMIT;
SQL

"$build/bench/bench_mailing" "$rows" "$emb/bench.fdb" "$rounds"
