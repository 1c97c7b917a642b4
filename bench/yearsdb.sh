#!/usr/bin/env bash
# A private server with a database after years of use (bench/yearsdb.sql says what it holds).
#   bash bench/yearsdb.sh RUN_DIR [stand-in|owner]
# Starts the server in RUN_DIR, puts a fresh copy of the database at RUN_DIR/data/years.fdb and
# writes RUN_DIR/years-env.sh with the TLVX_BENCH_* variables of bench/benchenv.h. The caller
# sources it and stops the server: bash scripts/fbserver.sh stop RUN_DIR.
#   stand-in  the relation table keeps the stand-in's indexes (default);
#   owner     the relation table keeps only its primary key and its owner index, as on a
#             server indexed by owner only.
# The database is made once (a few minutes) into TLVX_YEARS_CACHE (default .run/years-cache)
# and copied from there on later runs; a change of db/schema.sql or bench/yearsdb.sql makes
# it anew.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
project=$(dirname "$here")

[ $# -ge 1 ] || { echo "usage: yearsdb.sh RUN_DIR [stand-in|owner]" >&2; exit 2; }
run=$1
links=${2:-stand-in}
case "$links" in stand-in|owner) ;; *) echo "yearsdb.sh: unknown index variant: $links" >&2; exit 2 ;; esac

cache=${TLVX_YEARS_CACHE:-$project/.run/years-cache}
mkdir -p "$cache"
key=$(cat "$project/db/schema.sql" "$here/yearsdb.sql" | sha1sum | cut -c1-12)
cached="$cache/years-$key.fdb"

bash "$project/scripts/fbserver.sh" start "$run" >/dev/null
dir=$(cd "$run" && pwd)
# shellcheck disable=SC1091
source "$dir/env.sh"
data="$dir/data"

isql() { # as the database's owner; passwords only on standard input
    env FIREBIRD="$dir/root" FIREBIRD_LOCK="$dir/lock" FIREBIRD_TMP="$dir/tmp" isql-fb -q -bail -ch UTF8 "$@"
}
connect() { # FILE
    printf "SET NAMES UTF8;\nCONNECT '%s:%s' USER 'TADMIN1' PASSWORD '%s';\n" \
        "$TLVX_TEST_SERVER" "$1" "$TLVX_TEST_PASSWORD"
}

# One maker at a time: benchmarks of several trees may share the cache.
exec 9>"$cache/.lock"
flock 9
if [ ! -f "$cached" ]; then
    echo "yearsdb.sh: making the years-of-use database once (a few minutes) into $cached" >&2
    start=$(date +%s)
    {
        connect "$TLVX_TEST_DBFILE"
        echo "INPUT '$here/yearsdb.sql';"
        # As after a restore: the optimizer sees the real selectivity of every index.
        cat <<'EOF'
SET TERM ^ ;
EXECUTE BLOCK AS
  DECLARE n VARCHAR(63);
BEGIN
  FOR SELECT TRIM(RDB$INDEX_NAME) FROM RDB$INDICES WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 INTO :n DO
    EXECUTE STATEMENT 'SET STATISTICS INDEX "' || n || '"';
END^
SET TERM ; ^
COMMIT;
EOF
    } | isql >/dev/null
    # Shut down for a consistent file copy, then back online.
    env ISC_USER=SYSDBA ISC_PASSWORD="$TLVX_TEST_SYSDBA_PASSWORD" \
        gfix -shut full -force 0 "$TLVX_TEST_SERVER:$TLVX_TEST_DBFILE"
    cp --sparse=always "$TLVX_TEST_DBFILE" "$cached.part"
    mv "$cached.part" "$cached"
    env ISC_USER=SYSDBA ISC_PASSWORD="$TLVX_TEST_SYSDBA_PASSWORD" \
        gfix -online "$TLVX_TEST_SERVER:$TLVX_TEST_DBFILE"
    echo "yearsdb.sh: made in $(( $(date +%s) - start )) s, $(du -h "$cached" | cut -f1)" >&2
fi
flock -u 9

cp --sparse=always "$cached" "$data/years.fdb"
# The cache holds the file as it was shut down.
env ISC_USER=SYSDBA ISC_PASSWORD="$TLVX_TEST_SYSDBA_PASSWORD" gfix -online "$TLVX_TEST_SERVER:$data/years.fdb"
if [ "$links" = owner ]; then
    {
        connect "$data/years.fdb"
        cat "$here/ownerindex.sql"
    } | isql >/dev/null
fi

(
    umask 077
    {
        printf 'export TLVX_BENCH_DB=%q\n' "$TLVX_TEST_SERVER:$data/years.fdb"
        printf 'export TLVX_BENCH_USER=TUSER1\n'
        printf 'export TLVX_BENCH_PASSWORD=%q\n' "$TLVX_TEST_PASSWORD"
        printf 'export TLVX_BENCH_SYSDBA_PASSWORD=%q\n' "$TLVX_TEST_SYSDBA_PASSWORD"
    } >"$dir/years-env.sh"
)
echo "yearsdb.sh: years-of-use database ($links indexes on the relation table) at $data/years.fdb" >&2
