#!/usr/bin/env bash
# Statistics of sent messages on a private server: a month's figures by day (goal 6: at most 2 s
# over a user's 1,000,000 sent messages), week and month, and a year's, each beside one plain
# COUNT/SUM of the same rows.
#   bash bench/stats.sh [ROWS]                  a fresh stand-in with ROWS sent messages over 2025
#                                               (default 1,000,000) and another user's ROWS/5
#   bash bench/stats.sh years [stand-in|owner]  the years-of-use database (bench/yearsdb.sh)
# TLVX_BENCH_ROUNDS sets the rounds per figure (median; default 5); TLVX_BENCH_MONTH (yyyy-MM)
# the month, else the last whole month before the newest sent message. Builds a Release tree of
# its own in build-bench/.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
project=$(dirname "$here")
build="$project/build-bench"

# shellcheck disable=SC1091
source "$here/servers.sh"
bench_build bench_stats
bin="$build/bench/bench_stats"

if [ "${1:-}" = years ]; then
    bench_on_years "$project/.run/bench-years-stats" "${2:-}"
    "$bin" read
    exit 0
fi

rows=${1:-${TLVX_BENCH_ROWS:-1000000}}
bench_on_standin "$project/.run/bench-stats"

"$bin" fill "$rows"
# Another user's rows beside, so the per-user view filters real rows.
TLVX_BENCH_USER=TUSER2 "$bin" fill $((rows / 5))
"$bin" read
