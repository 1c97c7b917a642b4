#!/usr/bin/env bash
# Client import speed: 10,000 and 100,000 lines into a client table that already holds 100,000
# clients, on a private server whose client view has no index on SEL.
#   bash bench/import.sh [CLIENTS [LINES...]]        default: 100000 10000 100000
#   bash bench/import.sh 10000 marker 500 2000       the SEL read-back alone, for comparison
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
project=$(dirname "$here")
build="$project/build"
run="$project/.run/bench-import"
[ $# -gt 0 ] || set -- 100000 10000 100000

cmake -S "$project" -B "$build" >/dev/null
cmake --build "$build" -j2 --target bench_import >/dev/null

bash "$project/scripts/fbserver.sh" start "$run" >/dev/null
trap 'bash "$project/scripts/fbserver.sh" stop "$run" >/dev/null 2>&1 || true' EXIT
# shellcheck disable=SC1091
source "$run/env.sh"
export TLVX_BENCH_DB="$TLVX_TEST_SERVER:$TLVX_TEST_DBFILE" TLVX_BENCH_USER=TUSER1 \
    TLVX_BENCH_PASSWORD="$TLVX_TEST_PASSWORD" TLVX_BENCH_SYSDBA_PASSWORD="$TLVX_TEST_SYSDBA_PASSWORD"
"$build/bench/bench_import" "$@"
