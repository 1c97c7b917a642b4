#!/usr/bin/env bash
# The test command: installs what is missing, builds, starts a private Firebird server with
# the test database, runs the tests against it and stops the server again.
#
#   bash scripts/test.sh [ctest arguments]      e.g.  bash scripts/test.sh -R settings
#
# The server lives in .run/fbtest (TLVX_FBTEST_DIR chooses another folder, for two runs
# side by side; TLVX_BUILD_DIR builds and tests another tree than build/). The exit status is ctest's.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
. scripts/common.sh

tlvx_ensure_packages build test
tlvx_build

run_dir=${TLVX_FBTEST_DIR:-$PWD/.run/fbtest}
trap 'bash scripts/fbserver.sh stop "$run_dir" || true' EXIT
bash scripts/fbserver.sh start "$run_dir"
. "$run_dir/env.sh"
export QT_QPA_PLATFORM=offscreen

status=0
(cd "${TLVX_BUILD_DIR:-build}" && ctest --output-on-failure --no-tests=error "$@") || status=$?
exit "$status"
