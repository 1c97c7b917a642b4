#!/usr/bin/env bash
# Client import speed: files of LINES lines (default 100,000 and 1,000,000) into a user that
# already holds CLIENTS clients, on a private server whose client view has no index on SEL; each
# size's rate, its growth against the first size and the peak memory, against the goal.
#   bash bench/import.sh [CLIENTS [LINES...]]        default: 100000 100000 1000000
#   bash bench/import.sh 10000 marker 500 2000       the SEL read-back alone, for comparison
#   bash bench/import.sh 100000 xlsx 100000          an .xlsx sheet of 100,000 rows instead of text
#   TLVX_BENCH_YEARS=stand-in|owner bash bench/import.sh ...
#                                 on the years-of-use database (its relation table's indexes)
# Builds a Release tree of its own in build-bench/.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
project=$(dirname "$here")
build="$project/build-bench"
run="$project/.run/bench-import"
[ $# -gt 0 ] || set -- 100000 100000 1000000

# shellcheck disable=SC1091
source "$here/servers.sh"
bench_build bench_import

if [ -n "${TLVX_BENCH_YEARS:-}" ]; then
    bench_on_years "$run" "$TLVX_BENCH_YEARS"
    echo "database: years of use, relation table indexes: $TLVX_BENCH_YEARS"
else
    bench_on_standin "$run"
    echo "database: the stand-in, fresh"
fi
"$build/bench/bench_import" "$@"
