#!/usr/bin/env bash
# Statistics over ROWS sent messages (default 1,000,000) of one user on a private server: the
# figures by day, week and month and by mailing, each beside one plain COUNT/SUM of the same rows.
#   bash bench/stats.sh [ROWS]
# TLVX_BENCH_ROUNDS sets the rounds per figure (median; default 3). Builds a Release tree of its
# own in build-bench/.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
project=$(dirname "$here")
rows=${1:-${TLVX_BENCH_ROWS:-1000000}}
build="$project/build-bench"
run="$project/.run/bench-stats"

gen=()
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null; then
    gen=(-G Ninja)
fi
cmake -S "$project" -B "$build" "${gen[@]}" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target bench_stats >/dev/null

bash "$project/scripts/fbserver.sh" start "$run" >/dev/null
trap 'bash "$project/scripts/fbserver.sh" stop "$run" >/dev/null 2>&1 || true' EXIT
# shellcheck disable=SC1091
source "$run/env.sh"
export TLVX_BENCH_DB="$TLVX_TEST_SERVER:$TLVX_TEST_DBFILE" TLVX_BENCH_USER=TUSER1 \
    TLVX_BENCH_PASSWORD="$TLVX_TEST_PASSWORD" TLVX_BENCH_SYSDBA_PASSWORD="$TLVX_TEST_SYSDBA_PASSWORD"

bin="$build/bench/bench_stats"
"$bin" fill "$rows"
"$bin" read
