#!/usr/bin/env bash
# The lists of the main window at scale on a private server, each figure beside its baseline, with
# the ratios against the goals: deleting a selection (fresh table and after earlier deletions), then
# every list's first rows against a raw cursor and the longest pause of the window's event loop
# while a list opens, refreshes and sorts.
#   bash bench/run.sh [ROWS]                  a fresh stand-in: ROWS outgoing (default 1,000,000),
#                                             ROWS sent and ROWS/10 received messages
#   bash bench/run.sh years [stand-in|owner]  the years-of-use database (bench/yearsdb.sh)
# Sizes (environment): TLVX_BENCH_ROWS, TLVX_BENCH_ROUNDS, TLVX_BENCH_SORT_ROUNDS,
# TLVX_BENCH_READ_ROWS, TLVX_BENCH_PAGES, TLVX_BENCH_LISTS, TLVX_BENCH_DELETE_ROUNDS, TLVX_BENCH_DELETE_ROWS,
# TLVX_BENCH_DELETED_BEFORE, TLVX_BENCH_BATCHES (see bench/bench_outgoing.cpp). Builds a Release
# tree of its own in build-bench/.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
project=$(dirname "$here")
build="$project/build-bench"

# shellcheck disable=SC1091
source "$here/servers.sh"
bench_build bench_outgoing bench_stats
export QT_QPA_PLATFORM=offscreen
bin="$build/bench/bench_outgoing"

if [ "${1:-}" = years ]; then
    bench_on_years "$project/.run/bench-years-lists" "${2:-}"
    "$bin" lists
    exit 0
fi

rows=${1:-${TLVX_BENCH_ROWS:-1000000}}
bench_on_standin "$project/.run/bench"

# Deletions first, while the table is fresh.
"$bin" delete
"$bin" fill "$rows"
# Sent and received messages and mailings, as the statistics benchmark fills them.
"$build/bench/bench_stats" fill "$rows"
"$bin" lists
