# The T1000 engine: each connection reads its own kernel, its transactions reach the master
# whole at COMMIT (or not at all), reads only the master answers rightly run there, and what
# the merges committed survives kill -9.
source "$(dirname "$0")/lib.sh"

python=$(psycopg2_python) || { echo "psycopg2 not installed"; exit 77; }
port=$(free_port)
# A kernel's statements are recorded from 100 ms on, without a line of their own, whatever the
# slow threshold says.
write_config main "$port" 'admin_password = pw' '[performance]' 'concurrency_engine = t1000' \
    'slow_query_threshold_ms = 0'
start_server main
grep -qx "\[CONCURRENCY\] Engine: T1000 Evaporating Kernel (zero contention)" "$WORK/main.out" ||
    fail "engine line"
grep -qx "\[CONCURRENCY\] Mode: per-connection kernel — solidify on connect, evaporate on disconnect" \
    "$WORK/main.out" || fail "mode line"
grep -qx "\[T1000\] Pool initialized — snapshot: 0 tables, 0 rows" "$WORK/main.err" ||
    fail "pool line"

"$python" "$(dirname "$0")/t1000_kernels.py" "$port" || fail "kernels"
# A kernel evaporates once the server sees its connection close, which may be after the client
# has gone.
wait_for_line "$WORK/main.err" "^\[T1000\] Kernel #0 solidified (lazy) for connection [0-9]* — snapshot v1$"
wait_for_line "$WORK/main.err" \
    "^\[T1000\] Kernel #[0-9]* evaporating — [0-9]* queries, [0-9]* writes, alive [0-9]*ms$"
# COPY has a road of its own.
grep "^\[SLOW\]" "$WORK/main.err" | grep -qv "ms — COPY " && fail "a T1000 statement logged [SLOW]"

kill -KILL "$LAST_PID"
start_server main
rows=$(run_psql "$port" admin pw disable -At -c "SELECT id FROM k ORDER BY id" | paste -sd,)
[[ $rows == "1,2,3,10,12,21,30,31" ]] || fail "rows after kill -9: $rows"
echo "ok"
