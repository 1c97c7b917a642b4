#!/usr/bin/env bash
# The outgoing queue at scale on a private server, each figure beside its baseline, with the ratios
# against the goals: deleting a selection (fresh table and after earlier deletions), the first
# rows of a ROWS-row list (default 1,000,000), a sort by a column without an index.
#   bash bench/run.sh [ROWS]
# Sizes (environment): TLVX_BENCH_ROWS, TLVX_BENCH_ROUNDS, TLVX_BENCH_SORT_ROUNDS,
# TLVX_BENCH_DELETE_ROUNDS, TLVX_BENCH_DELETE_ROWS, TLVX_BENCH_DELETED_BEFORE, TLVX_BENCH_BATCHES
# (see bench/bench_outgoing.cpp). Builds a Release tree of its own in build-bench/.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
project=$(dirname "$here")
rows=${1:-${TLVX_BENCH_ROWS:-1000000}}
build="$project/build-bench"
run="$project/.run/bench"

gen=()
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null; then
    gen=(-G Ninja)
fi
cmake -S "$project" -B "$build" "${gen[@]}" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target bench_outgoing >/dev/null

bash "$project/scripts/fbserver.sh" start "$run" >/dev/null
trap 'bash "$project/scripts/fbserver.sh" stop "$run" >/dev/null 2>&1 || true' EXIT
# shellcheck disable=SC1091
source "$run/env.sh"
export TLVX_BENCH_DB="$TLVX_TEST_SERVER:$TLVX_TEST_DBFILE" TLVX_BENCH_USER=TUSER1 TLVX_BENCH_PASSWORD="$TLVX_TEST_PASSWORD"
export QT_QPA_PLATFORM=offscreen

bin="$build/bench/bench_outgoing"
# Deletions first, while the table is fresh.
"$bin" delete
"$bin" fill "$rows"
"$bin" lists
"$bin" sort
