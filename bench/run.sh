#!/usr/bin/env bash
# Opens the outgoing list on a queue of ROWS rows (default 1,000,000) and prints the time to the
# first rows on screen and the peak memory, next to a raw libfbclient read of the same rows.
#   bash bench/run.sh [ROWS]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
project=$(dirname "$here")
rows=${1:-1000000}
build="$project/build"
run="$project/.run/bench"

cmake -S "$project" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target bench_outgoing >/dev/null

bash "$project/scripts/fbserver.sh" start "$run" >/dev/null
trap 'bash "$project/scripts/fbserver.sh" stop "$run" >/dev/null 2>&1 || true' EXIT
# shellcheck disable=SC1091
source "$run/env.sh"
export TLVX_BENCH_DB="$TLVX_TEST_SERVER:$TLVX_TEST_DBFILE" TLVX_BENCH_USER=TUSER1 TLVX_BENCH_PASSWORD="$TLVX_TEST_PASSWORD"

bin="$build/bench/bench_outgoing"
"$bin" fill "$rows"
"$bin" raw
QT_QPA_PLATFORM=offscreen "$bin" client
