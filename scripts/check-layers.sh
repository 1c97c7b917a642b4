#!/usr/bin/env bash
# Keeps the layering true: every #include "folder/..." in a folder's sources names a folder that
# folder may use, and every top folder with sources has its place below. Fails naming each file
# and include that points up or sideways.
#
#   bash scripts/check-layers.sh [ROOT]        (ROOT: the tree to check, the repository by default)
#
# The layers, bottom up:
#   core/                       nothing but itself
#   messages/                   core
#   contacts/                   core, messages
#   mailings/                   core, messages, contacts
#   events/, admin/             core (beside messages; neither needs another subsystem)
#   app/, tlvxctl/              roots: core and every subsystem (not each other)
#   webnotify/                  nothing of the client
#   tests/, bench/, scripts/    anything
set -euo pipefail
root=${1:-"$(dirname "${BASH_SOURCE[0]}")/.."}
cd "$root"

subsystems="core messages contacts mailings events admin"
declare -A may=(
    [core]="core"
    [messages]="core messages"
    [contacts]="core messages contacts"
    [mailings]="core messages contacts mailings"
    [events]="core events"
    [admin]="core admin"
    [app]="$subsystems app"
    [tlvxctl]="$subsystems tlvxctl"
    [webnotify]="webnotify"
)
free=" tests bench scripts "
client=" $subsystems app tlvxctl webnotify "

bad=0
for dir in */; do
    folder=${dir%/}
    case "$folder" in build* | docs | db | packaging) continue ;; esac
    [[ $free == *" $folder "* ]] && continue
    if [ -z "${may[$folder]:-}" ]; then
        if [ -n "$(find "$folder" \( -name '*.cpp' -o -name '*.h' \) -print -quit)" ]; then
            echo "$folder/: a folder of sources without a layer; give it one in scripts/check-layers.sh" >&2
            bad=1
        fi
        continue
    fi
    while IFS= read -r hit; do
        file=${hit%%:*}
        rest=${hit#*:}
        line=${rest%%:*}
        inc=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/' <<<"${rest#*:}")
        top=${inc%%/*}
        if [[ $inc == *../* ]]; then
            echo "$file:$line: includes \"$inc\": reach other folders by their name, not by ../" >&2
            bad=1
            continue
        fi
        [ "$top" != "$inc" ] || continue               # a header beside it or of a library
        [[ $client == *" $top "* ]] || continue         # a library's own folder (firebird/, ...)
        [[ " ${may[$folder]} " == *" $top "* ]] && continue
        echo "$file:$line: includes \"$inc\", but $folder/ may use only: ${may[$folder]}" >&2
        bad=1
    done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' --include='*.h' --include='*.cpp' "$folder" || true)
done
[ "$bad" = 0 ] && echo "check-layers: every include points down"
exit "$bad"
