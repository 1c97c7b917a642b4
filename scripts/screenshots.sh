#!/usr/bin/env bash
# Screenshots of the main screens for the README: prepares the demo database and settings
# (scripts/demo.sh --prepare), runs the real main window on them under Xvfb, saves the PNG files
# into docs/screenshots/ and makes them small. Rerun it when screens change.
#
#   bash scripts/screenshots.sh
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
. scripts/common.sh

tlvx_ensure_packages build demo xvfb xauth pngquant
bash scripts/demo.sh --prepare
tlvx_build tlvxshots

out=$PWD/docs/screenshots
mkdir -p "$out"
rm -f "$out"/*.png
# As in demo.sh: the demo database's own lock folder.
export FIREBIRD_LOCK=$PWD/build/demo/lock FIREBIRD_TMP=$PWD/build/demo/tmp
unset QT_QPA_PLATFORM
# xvfb-run ends its server with the program; timeout ends a program that hangs.
timeout 180 xvfb-run -a -s "-screen 0 1280x800x24" build/tlvxshots "$out"
for f in "$out"/*.png; do
    pngquant --force --skip-if-larger --quality 60-90 --strip --output "$f" -- "$f" || true
done
du -ch "$out"/*.png | tail -n 1
