#!/usr/bin/env bash
# Group members, the group-restricted lists and jobs 7-14 over 50,000 clients, on a database
# and with the relation table's indexes chosen:
#   bash bench/groups.sh [stand-in|years] [stand-in|owner] [--before]
# stand-in: a fresh database filled by bench_groups (100,000 clients, 150,000 relations);
# years: the years-of-use database of bench/yearsdb.sh.
# stand-in indexes: the stand-in's own on the relation table; owner: only its key and owner index.
# --before also runs the member read and the lists' first rows as they were (a check per
# client row), each cancelled after 120 s.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
project=$(dirname "$here")
db=${1:-stand-in}
links=${2:-stand-in}
before=${3:-}
build="$project/build-bench"
run="$project/.run/benchgroups"

cmake -S "$project" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target bench_groups >/dev/null
bin="$build/bench/bench_groups"

trap 'bash "$project/scripts/fbserver.sh" stop "$run" >/dev/null 2>&1 || true' EXIT
if [ "$db" = years ]; then
    bash "$here/yearsdb.sh" "$run" "$links" >/dev/null
    # shellcheck disable=SC1091
    source "$run/years-env.sh"
else
    bash "$project/scripts/fbserver.sh" stop "$run" >/dev/null 2>&1 || true
    rm -rf "$run"
    bash "$project/scripts/fbserver.sh" start "$run" >/dev/null
    # shellcheck disable=SC1091
    source "$run/env.sh"
    export TLVX_BENCH_DB="$TLVX_TEST_SERVER:$TLVX_TEST_DBFILE" TLVX_BENCH_USER=TUSER1
    export TLVX_BENCH_PASSWORD="$TLVX_TEST_PASSWORD" TLVX_BENCH_SYSDBA_PASSWORD="$TLVX_TEST_SYSDBA_PASSWORD"
    "$bin" fill
    if [ "$links" = owner ]; then
        # A server whose relation table is indexed by its owner only (the stand-in's other
        # indexes on it made inactive; the base table found behind the view).
        ISC_USER=SYSDBA ISC_PASSWORD="$TLVX_BENCH_SYSDBA_PASSWORD" isql-fb -q "$TLVX_BENCH_DB" <<'SQL'
SET TERM ^;
EXECUTE BLOCK AS
DECLARE ix VARCHAR(63);
BEGIN
  FOR SELECT TRIM(i.RDB$INDEX_NAME) FROM RDB$INDICES i
      JOIN RDB$DEPENDENCIES d ON d.RDB$DEPENDED_ON_NAME = i.RDB$RELATION_NAME
      WHERE d.RDB$DEPENDENT_NAME = 'LINKS2USER' AND i.RDB$FOREIGN_KEY IS NULL
        AND NOT EXISTS (SELECT 1 FROM RDB$RELATION_CONSTRAINTS c WHERE c.RDB$INDEX_NAME = i.RDB$INDEX_NAME)
        AND NOT EXISTS (SELECT 1 FROM RDB$INDEX_SEGMENTS s WHERE s.RDB$INDEX_NAME = i.RDB$INDEX_NAME
                        AND TRIM(s.RDB$FIELD_NAME) = 'IDUSER')
      INTO :ix
  DO EXECUTE STATEMENT 'ALTER INDEX ' || ix || ' INACTIVE';
END^
SET TERM ;^
COMMIT;
SQL
    fi
fi

echo "== $db database, relation table indexes: $links"
if [ "$before" = --before ]; then
    "$bin" old-members
    TLVX_BENCH_BEFORE=1 "$bin" lists 1 | grep '^before'
fi
"$bin" members
"$bin" lists
"$bin" jobs 50000
