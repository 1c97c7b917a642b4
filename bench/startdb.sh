# Sourced by bench/mailing.sh and bench/import.sh (project set): starts the database a run
# measures in RUN and exports TLVX_BENCH_DB, TLVX_BENCH_USER, TLVX_BENCH_PASSWORD and
# TLVX_BENCH_SYSDBA_PASSWORD. The caller stops the server (scripts/fbserver.sh stop RUN).
#   bench_start_db RUN [stand-in | years [stand-in|owner]]
bench_start_db() {
    local run=$1 where=${2:-stand-in} links=${3:-stand-in}
    if [ "$where" = years ]; then
        bash "$project/bench/yearsdb.sh" "$run" "$links" >/dev/null
        # shellcheck disable=SC1091
        source "$run/years-env.sh"
        echo "database: years of use, relation table indexes: $links"
    else
        bash "$project/scripts/fbserver.sh" start "$run" >/dev/null
        # shellcheck disable=SC1091
        source "$run/env.sh"
        export TLVX_BENCH_DB="$TLVX_TEST_SERVER:$TLVX_TEST_DBFILE" TLVX_BENCH_USER=TUSER1 \
            TLVX_BENCH_PASSWORD="$TLVX_TEST_PASSWORD" TLVX_BENCH_SYSDBA_PASSWORD="$TLVX_TEST_SYSDBA_PASSWORD"
        echo "database: the stand-in, fresh"
    fi
}
