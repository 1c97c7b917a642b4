#!/usr/bin/env bash
# Client group operations on CLIENTS clients (default 100,000): the search into the result grid,
# then jobs 10, 9, 7 (twice: the second finds every pair there), 8 and 13 over every client.
#   bash bench/batch.sh [CLIENTS]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
project=$(dirname "$here")
clients=${1:-100000}
build="$project/build-bench"
run="$project/.run/benchbatch"

# shellcheck disable=SC1091
source "$here/servers.sh"
bench_build bench_batch
bench_on_standin "$run"

bin="$build/bench/bench_batch"
"$bin" fill "$clients"
"$bin" search
for code in 10 9 7 7 8 13; do
    "$bin" job "$code"
done
