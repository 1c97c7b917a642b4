#!/usr/bin/env bash
# A server far from the desk: every tlvxctl command and window job of the office's day through a
# relay that counts request/answer turns (bench/turnrelay.cpp), summed over every attachment the
# command opens, timed on loopback and with 10 and 30 ms of round trip added; each against its goal.
#   bash bench/latency.sh [N [BIG]]     N recipients / lines / clients (2,000), BIG for the 30 ms
#                                       mailing and import (50,000; 0 leaves them out)
#   TLVX_BENCH_VARIANT=1 bash bench/latency.sh    on the variant schema (scripts/variant-schema.sh)
#   TLVX_LATENCY_BIN=DIR bash bench/latency.sh     tlvxctl and bench_turns from DIR (an older build
#                                                  kept for comparison)
# Builds a Release tree of its own in build-bench/.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
project=$(dirname "$here")
n=${1:-2000}
big=${2:-50000}
run="$project/.run/benchlatency"
build="$project/build-bench"
delays=(0 10 30)

# shellcheck disable=SC1091
source "$here/servers.sh"
if [ -n "${TLVX_LATENCY_BIN:-}" ]; then
    bench_build turnrelay
    ctl="$TLVX_LATENCY_BIN/tlvxctl"
    turns="$TLVX_LATENCY_BIN/bench_turns"
else
    bench_build tlvxctl turnrelay bench_turns
    ctl="$build/tlvxctl/tlvxctl"
    turns="$build/bench/bench_turns"
fi
if [ "${TLVX_BENCH_VARIANT:-0}" = 1 ]; then
    mkdir -p "$project/.run"
    bash "$project/scripts/variant-schema.sh" >"$project/.run/latency-variant.sql"
    export TLVX_SCHEMA="$project/.run/latency-variant.sql"
    echo "database: the variant schema"
else
    echo "database: the stand-in"
fi
bench_on_standin "$run"
export QT_QPA_PLATFORM=offscreen TLVX_PASSWORD="$TLVX_TEST_PASSWORD"
server_port=${TLVX_TEST_SERVER#*/}
work="$run/work"
rm -rf "$work"
mkdir -p "$work"

config() { # USER SERVER FILE
    printf '[DataSource]\r\nDBFBlocal=0\r\nDBFBserver=%s\r\nDBFBfile=%s\r\nDBFBusername=%s\r\nDBFBrole=TLVXUSER\r\n' \
        "$2" "$TLVX_TEST_DBFILE" "$1" >"$3"
}
config TUSER1 "$TLVX_TEST_SERVER" "$work/direct1.ini"
config TUSER2 "$TLVX_TEST_SERVER" "$work/direct2.ini"

isql_as() { # USER
    isql-fb -q -bail -ch UTF8 -user "$1" -password "$TLVX_TEST_PASSWORD" -role TLVXUSER \
        "$TLVX_TEST_SERVER:$TLVX_TEST_DBFILE" >/dev/null
}
clients_file() { # COUNT FILE FIRST_NUMBER
    awk -v n="$1" -v base="$3" 'BEGIN { for (i = 0; i < n; i++) printf "Фамилия%d;Имя;791%08d\r\n", i, base + i }' >"$2"
}

# The bench user: a root group, a group of N clients for the mailings, a few queued messages.
# A second user: N clients in one group for the batch window's jobs.
for u in TUSER1 TUSER2; do
    echo "INSERT INTO GRCLIENTS2USER (NAME, IDROD) VALUES ('Все', 0); COMMIT;" | isql_as "$u"
done
echo "INSERT INTO GRCLIENTS2USER (NAME, IDROD) SELECT 'Рассылка', ID FROM GRCLIENTS2USER WHERE IDROD = 0; COMMIT;" |
    isql_as TUSER1
clients_file "$n" "$work/group.txt" 0
"$ctl" --config "$work/direct1.ini" import "$work/group.txt" --group "Все/Рассылка" --columns NL,NF,MPHONE >/dev/null
"$ctl" --config "$work/direct2.ini" import "$work/group.txt" --group "Все" --columns NL,NF,MPHONE >/dev/null
for i in 1 2 3; do "$ctl" --config "$work/direct1.ini" send 7913000000$i "Проверка $i" >/dev/null 2>&1; done
clients_file "$n" "$work/import.txt" 10000000
[ "$big" -gt 0 ] && clients_file "$big" "$work/import-big.txt" 20000000
if [ "$big" -gt 0 ]; then
    echo "INSERT INTO GRCLIENTS2USER (NAME, IDROD) SELECT 'Большая', ID FROM GRCLIENTS2USER WHERE IDROD = 0; COMMIT;" |
        isql_as TUSER1
    clients_file "$big" "$work/big-group.txt" 30000000
    "$ctl" --config "$work/direct1.ini" import "$work/big-group.txt" --group "Все/Большая" --columns NL,NF,MPHONE >/dev/null
fi

relay_pid=
relay_port=
start_relay() { # ROUND_TRIP_MS
    rm -f "$work/port"
    "$build/bench/turnrelay" 127.0.0.1 "$server_port" "$1" "$work/port" >"$work/relay.out" &
    relay_pid=$!
    for _ in $(seq 100); do [ -f "$work/port" ] && break; sleep 0.02; done
    relay_port=$(cat "$work/port")
    config TUSER1 "127.0.0.1/$relay_port" "$work/relay.ini"
}
# "TURNS ATTACHMENTS": the mark the job set, else the relay's total.
stop_relay() {
    kill -TERM "$relay_pid"
    wait "$relay_pid" || true
    local line
    line=$(grep -m1 '^mark' "$work/relay.out" || grep -m1 '^total' "$work/relay.out")
    echo "${line#* }"
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# One operation: its command line (run at the given round trip); prints "TURNS ATTACHMENTS MS".
measure() { # RTT KIND ARGS...
    local rtt=$1 kind=$2
    shift 2
    start_relay "$rtt"
    local t0 t1 ms out rc=0
    t0=$(now_ms)
    case "$kind" in
    ctl) out=$("$ctl" --config "$work/relay.ini" "$@" 2>"$work/err") || rc=$? ;;
    window) out=$(TLVX_RELAY_PID=$relay_pid "$turns" window "127.0.0.1/$relay_port" 2>"$work/err") || rc=$? ;;
    batch) out=$(TLVX_BENCH_USER=TUSER2 TLVX_RELAY_PID=$relay_pid "$turns" batch "$1" \
        "127.0.0.1/$relay_port" 2>"$work/err") || rc=$? ;;
    esac
    t1=$(now_ms)
    local counts
    counts=$(stop_relay)
    if [ "$rc" != 0 ]; then
        echo "failed ($rc): $kind $* — $(head -c 300 "$work/err")" >&2
        echo "- - -"
        return
    fi
    ms=$((t1 - t0))
    case "$kind" in window | batch) ms=$(echo "$out" | awk '/^ms/ { print $2 }') ;; esac
    echo "$out" >"$work/out"
    echo "$counts $ms"
}

limit_big() { echo $((25 + $1 / 500)); }
printf '\n%-44s %6s %6s %9s %9s %9s  %s\n' "operation" "turns" "attach" "loopback" "10 ms" "30 ms" "goal"
row() { # NAME GOAL_TURNS -- one measurement per round trip given as "TURNS ATT MS"
    local name=$1 goal=$2 r0=$3 r10=$4 r30=$5
    read -r t a m0 <<<"$r0"
    read -r _ _ m10 <<<"$r10"
    read -r _ _ m30 <<<"$r30"
    local verdict="not met"
    [ "$t" != - ] && [ "$t" -le "$goal" ] && verdict=met
    printf '%-44s %6s %6s %7s ms %6s ms %6s ms  <= %d turns: %s\n' "$name" "$t" "$a" "$m0" "$m10" "$m30" "$goal" "$verdict"
}

declare -A res
for rtt in "${delays[@]}"; do
    res[send,$rtt]=$(measure "$rtt" ctl send 79131234567 "Ваш заказ готов")
    res[import,$rtt]=$(measure "$rtt" ctl import "$work/import.txt" --group "Все" --columns NL,NF,MPHONE)
    res[create,$rtt]=$(measure "$rtt" ctl mailing create --name "Задержка" --group "Все/Рассылка" --text "[%NF%], привет!")
    id=$(head -1 "$work/out")
    res[activate,$rtt]=$(measure "$rtt" ctl mailing activate "$id")
    res[stop,$rtt]=$(measure "$rtt" ctl mailing stop "$id")
    res[report,$rtt]=$(measure "$rtt" ctl mailing report "$id")
    res[delete,$rtt]=$(measure "$rtt" ctl mailing delete "$id")
    res[list,$rtt]=$(measure "$rtt" ctl list clients --limit 100)
    res[window,$rtt]=$(measure "$rtt" window)
    for job in 7 9 10 8; do
        res[job$job,$rtt]=$(measure "$rtt" batch "$job")
    done
done
row "send one message" 16 "${res[send,0]}" "${res[send,10]}" "${res[send,30]}"
row "import of $n lines into a group" "$(limit_big "$n")" "${res[import,0]}" "${res[import,10]}" "${res[import,30]}"
row "mailing of $n to a group (create)" "$(limit_big "$n")" "${res[create,0]}" "${res[create,10]}" "${res[create,30]}"
for op in activate stop report delete; do
    row "mailing $op" 16 "${res[$op,0]}" "${res[$op,10]}" "${res[$op,30]}"
done
row "list clients, first page (100 rows)" 14 "${res[list,0]}" "${res[list,10]}" "${res[list,30]}"
row "window start until outgoing list filled" 20 "${res[window,0]}" "${res[window,10]}" "${res[window,30]}"
for job in 7 9 10 8; do
    row "batch window job $job over $n clients" "$(limit_big "$n")" "${res[job$job,0]}" "${res[job$job,10]}" "${res[job$job,30]}"
done

if [ "$big" -gt 0 ]; then
    echo
    bigrow() { # NAME "TURNS ATT MS"
        read -r t a ms <<<"$2"
        local verdict="not met"
        [ "$ms" != - ] && [ "$ms" -le 10000 ] && verdict=met
        printf '%-44s %6s %6s at 30 ms: %6s ms  <= 10000 ms: %s (turns goal %d)\n' "$1" "$t" "$a" "$ms" "$verdict" \
            "$(limit_big "$big")"
    }
    clients_big=$(measure 30 ctl import "$work/import-big.txt" --group "Все" --columns NL,NF,MPHONE)
    mailing_big=$(measure 30 ctl mailing create --name "Большая" --group "Все/Большая" --text "[%NF%], привет!")
    bigrow "import of $big lines" "$clients_big"
    bigrow "mailing of $big to a group (create)" "$mailing_big"
fi
