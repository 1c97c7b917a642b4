#!/usr/bin/env bash
# The whole suite once more, built with AddressSanitizer and UBSan in build-asan/, against a
# private server of its own (.run/fbasan unless TLVX_FBTEST_DIR says otherwise). Any error, leak
# or undefined behaviour fails the test that met it. Only libfbclient's own leaks at start-up are
# suppressed (scripts/lsan-fbclient.supp); nothing of ours.
#
#   bash scripts/sanitize.sh [ctest arguments]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

sanitizers=address,undefined
# Read by CMake when it configures build-asan/ the first time.
export CXXFLAGS="-fsanitize=$sanitizers -fno-sanitize-recover=all -fno-omit-frame-pointer"
export LDFLAGS="-fsanitize=$sanitizers"
export TLVX_BUILD_DIR=build-asan
export TLVX_FBTEST_DIR=${TLVX_FBTEST_DIR_ASAN:-$PWD/.run/fbasan}
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-fbclient.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

exec bash scripts/test.sh "$@"
