#!/usr/bin/env bash
# The suite once more on a server database that is not the stand-in: base tables of other names,
# other column sizes, only the owners' indexes (scripts/variant-schema.sh). Its own server in
# .run/fbvariant; ctest arguments as for test.sh.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

mkdir -p .run
bash scripts/variant-schema.sh >.run/variant-schema.sql
export TLVX_SCHEMA=$PWD/.run/variant-schema.sql
export TLVX_FBTEST_DIR=${TLVX_FBTEST_DIR_VARIANT:-$PWD/.run/fbvariant}
exec bash scripts/test.sh "$@"
