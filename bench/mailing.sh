#!/usr/bin/env bash
# Stores a mailing of ROWS recipients (default 100,000) through the mailing writer over a loopback
# server and prints its rate next to one literal statement per message over the same server and
# to the embedded engine's own prepared insert, with both ratios.
#   bash bench/mailing.sh [ROWS]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
project=$(dirname "$here")
rows=${1:-100000}
build="$project/build"
run="$project/.run/benchmail"
case "$project" in *"'"*) echo "mailing.sh: the project path may not hold a quote" >&2; exit 1 ;; esac

# The build type the folder has (optimised by default); the benchmark needs no build of its own.
cmake -S "$project" -B "$build" >/dev/null
cmake --build "$build" -j2 --target bench_mailing >/dev/null

bash "$project/scripts/fbserver.sh" start "$run" >/dev/null
trap 'bash "$project/scripts/fbserver.sh" stop "$run" >/dev/null 2>&1 || true' EXIT
# shellcheck disable=SC1091
source "$run/env.sh"
export TLVX_BENCH_DB="$TLVX_TEST_SERVER:$TLVX_TEST_DBFILE" TLVX_BENCH_USER=TUSER1 TLVX_BENCH_PASSWORD="$TLVX_TEST_PASSWORD"

# The embedded engine cannot open a file the server holds: it gets a database of its own, with
# its own lock folder.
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

"$build/bench/bench_mailing" "$rows" "$emb/bench.fdb"
