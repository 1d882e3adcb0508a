# pgbench against the real server: initialisation (twice), the TPC-B-like script under each query
# protocol with four clients, the balance invariant of the workload, and the same sums after
# SIGTERM and a restart.
source "$(dirname "$0")/lib.sh"
if ! command -v pgbench >/dev/null 2>&1; then
    echo "pgbench not installed"
    exit 77
fi

port=$(free_port)
write_config main "$port" 'admin_password = pw'
start_server main
export PGPASSWORD=pw

bench() {
    pgbench -h 127.0.0.1 -p "$port" -U admin "$@" kivdb
}

# sum(abalance), sum(tbalance), sum(bbalance) and sum(delta), one per line.
sums() {
    local table column
    for table in accounts:abalance tellers:tbalance branches:bbalance history:delta; do
        column=${table#*:}
        run_psql "$port" admin pw disable -At -c "SELECT sum($column) FROM pgbench_${table%:*}" \
            || fail "sum of $column"
    done
}

# Every sum equal (an empty history gives no sum at all, and then the balances are 0).
check_sums() {
    local when=$1 values
    values=$(sums)
    [[ $(sort -u <<<"$values" | wc -l) == 1 ]] || fail "sums differ $when: $(echo $values)"
    echo "$values" | head -1
}

# Until the server serves COPY FROM STDIN (pgbench -i loads its accounts with it) and the
# extended query protocol, the parts that need them are skipped, and the test reports skipped.
skipped=()
if ! bench -i -s 1 >"$WORK/init1.log" 2>&1; then
    if grep -q "Unsupported: copy" "$WORK/init1.log"; then
        echo "skipped: COPY FROM STDIN is not served"
        exit 77
    fi
    fail "pgbench -i: $(tail -5 "$WORK/init1.log")"
fi
bench -i -s 1 >"$WORK/init2.log" 2>&1 || fail "second pgbench -i: $(tail -5 "$WORK/init2.log")"
[[ $(run_psql "$port" admin pw disable -At -c "SELECT count(*) FROM pgbench_accounts") == 100000 ]] \
    || fail "account rows after initialisation"

for mode in simple extended prepared; do
    if ! bench -n -c 4 -j 2 -T 2 -M "$mode" >"$WORK/run-$mode.log" 2>&1; then
        if grep -q "extended query protocol is not supported" "$WORK/run-$mode.log"; then
            skipped+=("-M $mode")
            continue
        fi
        fail "pgbench -M $mode: $(tail -5 "$WORK/run-$mode.log")"
    fi
    grep -q "^number of failed transactions: 0 " "$WORK/run-$mode.log" \
        || fail "failed transactions in -M $mode: $(cat "$WORK/run-$mode.log")"
    grep -q "^number of transactions actually processed: [1-9]" "$WORK/run-$mode.log" \
        || fail "no transactions in -M $mode"
done
before=$(check_sums "after the runs")

kill -TERM "$LAST_PID"
wait "$LAST_PID" || fail "exit status after SIGTERM"
start_server main
after=$(check_sums "after the restart")
[[ $before == "$after" ]] || fail "sums changed over the restart: $before then $after"
if ((${#skipped[@]} > 0)); then
    echo "skipped: ${skipped[*]} (the extended query protocol is not served)"
    exit 77
fi
echo "ok"
