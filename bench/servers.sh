# Sourced by the benchmark scripts: their Release tree, the private server a benchmark runs on,
# its TLVX_BENCH_* settings exported (bench/benchenv.h) and the server stopped when the script exits.
#   bench_build TARGET...                       builds the targets in build-bench/ (Release; never
#                                               the test tree build/)
#   bench_on_standin RUN_DIR                    a fresh stand-in database, user TUSER1
#   bench_on_years RUN_DIR [stand-in|owner]     a fresh copy of the years-of-use database
#                                               (bench/yearsdb.sh)
bench_project=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

bench_build_dir="$bench_project/build-bench"

bench_build() {
    local gen=()
    if [ ! -f "$bench_build_dir/CMakeCache.txt" ] && command -v ninja >/dev/null; then
        gen=(-G Ninja)
    fi
    cmake -S "$bench_project" -B "$bench_build_dir" "${gen[@]}" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$bench_build_dir" -j2 --target "$@" >/dev/null
}

bench_stop_on_exit() {
    # shellcheck disable=SC2064
    trap "bash '$bench_project/scripts/fbserver.sh' stop '$1' >/dev/null 2>&1 || true" EXIT
}

bench_on_standin() {
    bench_stop_on_exit "$1"
    bash "$bench_project/scripts/fbserver.sh" start "$1" >/dev/null
    # shellcheck disable=SC1091
    source "$1/env.sh"
    export TLVX_BENCH_DB="$TLVX_TEST_SERVER:$TLVX_TEST_DBFILE" TLVX_BENCH_USER=TUSER1 \
        TLVX_BENCH_PASSWORD="$TLVX_TEST_PASSWORD" TLVX_BENCH_SYSDBA_PASSWORD="$TLVX_TEST_SYSDBA_PASSWORD"
}

bench_on_years() {
    bench_stop_on_exit "$1"
    bash "$bench_project/bench/yearsdb.sh" "$1" "${2:-stand-in}"
    # shellcheck disable=SC1091
    source "$1/years-env.sh"
}
