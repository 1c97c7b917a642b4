#!/usr/bin/env bash
# Prints a second server database schema made from db/schema.sql: the same per-user views and
# roles (all the client may rely on), but base tables of other names, wider text columns, and no
# index but the owner's. The suite run on it (scripts/test-variant.sh) shows that nothing names
# a base table, trusts a column size or leans on an index of the stand-in.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

perl -pe '
    # Base tables renamed; the views, generators and triggers keep their names.
    s/\b(SMSOUT|SMSEND|SMSIN|RASSYLKI|CLIENTS|GRCLIENTS|LINKS|EVENTPLAN)\b/SRV_$1_DATA/g;
    # Only the per-owner indexes stay.
    $_ = "" if /^\s*CREATE\s+(DESCENDING\s+)?INDEX\b/i && !/\(IDUSER\)/;
    # Text columns of the data tables wider than the stand-in'"'"'s (owners and keys left alone).
    s/\bVARCHAR\((\d+)\)/"VARCHAR(" . ($1 >= 20 && $1 < 4000 ? $1 + 17 : $1) . ")"/ge unless /\bID(USER|US)\b/;
' db/schema.sql
