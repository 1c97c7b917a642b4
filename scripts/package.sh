#!/usr/bin/env bash
# Builds the Debian package: installs what is missing, builds tlvxclient, tlvxctl and webnotify in
# build-package/ with Debian's build flags (hardening: fortify, stack protector, relro and bindnow,
# PIE) and runs CPack there. Prints the package's path on the last line.
#
#   bash scripts/package.sh
#   sudo apt install ./build-package/tlvxclient_*.deb
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
. scripts/common.sh

tlvx_ensure_packages build
dir=build-package
# The flags a Debian package is built with, as dpkg-buildflags gives them; CMake reads no CPPFLAGS,
# so the preprocessor's (_FORTIFY_SOURCE) go with the compiler's. Set on every configure, so a
# folder made before keeps no other flags.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cxxflags=$(dpkg-buildflags --get CXXFLAGS)
ldflags=$(dpkg-buildflags --get LDFLAGS)
# CPack installs without building "all" first: only the three programs are built here, not the
# tests and benchmarks.
TLVX_CMAKE_ARGS=(
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
    -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON
    "-DCMAKE_CXX_FLAGS=$cppflags $cxxflags"
    "-DCMAKE_EXE_LINKER_FLAGS=$ldflags"
    "-DCMAKE_SHARED_LINKER_FLAGS=$ldflags"
)
TLVX_BUILD_DIR=$dir tlvx_build tlvxclient tlvxctl webnotify
rm -f "$dir"/tlvxclient_*.deb
(cd "$dir" && cpack -G DEB >&2)
debs=("$dir"/tlvxclient_*.deb)
[ -f "${debs[0]}" ] || tlvx_die "cpack made no package"
echo "$PWD/${debs[0]}"
