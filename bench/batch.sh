#!/usr/bin/env bash
# Client group operations on CLIENTS clients (default 100,000): the search into the result grid,
# then jobs 10, 9, 7 (twice: the second finds every pair there), 8 and 13 over every client.
#   bash bench/batch.sh [CLIENTS]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
project=$(dirname "$here")
clients=${1:-100000}
build="$project/build"
run="$project/.run/benchbatch"

cmake -S "$project" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target bench_batch >/dev/null

bash "$project/scripts/fbserver.sh" start "$run" >/dev/null
trap 'bash "$project/scripts/fbserver.sh" stop "$run" >/dev/null 2>&1 || true' EXIT
# shellcheck disable=SC1091
source "$run/env.sh"
export TLVX_BENCH_DB="$TLVX_TEST_SERVER:$TLVX_TEST_DBFILE" TLVX_BENCH_USER=TUSER1 TLVX_BENCH_PASSWORD="$TLVX_TEST_PASSWORD"

bin="$build/bench/bench_batch"
"$bin" fill "$clients"
"$bin" search
for code in 10 9 7 7 8 13; do
    "$bin" job "$code"
done
