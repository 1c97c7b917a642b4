#!/usr/bin/env bash
# scripts/check-layers.sh against small trees: each case is one include in one folder, and
# whether the check must let it pass; a refusal must name the file, its line and the include.
set -uo pipefail
check=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)/check-layers.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
# folder/file | included header | pass or fail
while read -r file include expect; do
    tree="$work/case"
    rm -rf "$tree"
    mkdir -p "$tree/$(dirname "$file")"
    printf '#include <QString>\n#include "%s"\n' "$include" >"$tree/$file"
    out=$(bash "$check" "$tree" 2>&1)
    rc=$?
    if [ "$expect" = pass ] && [ $rc -ne 0 ]; then
        echo "FAIL: $file including $include was refused: $out"
        failures=$((failures + 1))
    elif [ "$expect" = fail ] && { [ $rc -eq 0 ] || [[ $out != *"$file:2: includes \"$include\""* && $out != *"$(dirname "$file")/: a folder"* ]]; }; then
        echo "FAIL: $file including $include was not refused by name (rc $rc): $out"
        failures=$((failures + 1))
    fi
done <<'CASES'
core/a.cpp messages/messagetabs.h fail
core/a.cpp core/fb.h pass
messages/a.cpp contacts/clientstab.h fail
contacts/a.cpp mailings/mailingops.h fail
contacts/a.cpp messages/outjobs.h pass
mailings/a.cpp contacts/clientjobs.h pass
mailings/a.cpp events/eventops.h fail
events/a.cpp admin/adminops.h fail
admin/a.cpp messages/messageops.h fail
events/a.h core/settings.h pass
app/a.cpp mailings/mailingrun.h pass
app/a.cpp tlvxctl/a.h fail
tlvxctl/a.cpp contacts/clientops.h pass
tlvxctl/a.cpp app/mainwindow.h fail
core/a.cpp app/mainwindow.h fail
webnotify/a.cpp core/settings.h fail
webnotify/a.cpp notifier.h pass
tests/core/a.cpp app/mainwindow.h pass
bench/a.cpp mailings/mailingops.h pass
core/a.cpp ../messages/messagetabs.h fail
core/a.cpp firebird/Interface.h pass
newpart/a.cpp core/fb.h fail
CASES

# The project's own tree keeps its layers.
if ! out=$(bash "$check" 2>&1); then
    echo "FAIL: the source tree breaks its layers: $out"
    failures=$((failures + 1))
fi
[ $failures -eq 0 ] && echo "all cases as expected"
exit $failures
