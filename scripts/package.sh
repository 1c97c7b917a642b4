#!/usr/bin/env bash
# Builds the Debian package: installs what is missing, builds tlvxclient, tlvxctl and webnotify in build/
# and runs CPack there. Prints the package's path on the last line.
#
#   bash scripts/package.sh
#   sudo apt install ./build/tlvxclient_*.deb
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
. scripts/common.sh

tlvx_ensure_packages build
tlvx_build tlvxclient tlvxctl webnotify
rm -f build/tlvxclient_*.deb
(cd build && cpack -G DEB >&2)
debs=(build/tlvxclient_*.deb)
[ -f "${debs[0]}" ] || tlvx_die "cpack made no package"
echo "$PWD/${debs[0]}"
