#!/usr/bin/env bash
# Every write made inside a transaction belongs to it (COPY FROM STDIN, a function called in a
# SELECT, a trigger), and a transaction that meets no other commits even when it writes
# volatile values, on the T1000 engine as on the standard engine and PostgreSQL 15; what was
# committed, rolled back or refused stays so after kill -9. Then a sweep of CancelRequests
# 0-5 ms into statements that move a T1000 transaction to the shared engine leaves no session
# poisoned, as on PostgreSQL. Last, writers of the same rows with volatile defaults, beside a
# session holding row locks and under CancelRequests: every COMMIT a client can retry is refused
# with 40001, and what each was answered is what the server holds, also after kill -9.
source "$(dirname "$0")/lib.sh"

python=$(psycopg2_python) || { echo "psycopg2 not installed"; exit 77; }
start_postgres
declare -A ports pids
for engine in t1000 standard; do
    ports[$engine]=$(free_port)
    write_config "$engine" "${ports[$engine]}" 'admin_password = pw' '[performance]' \
        "concurrency_engine = $engine"
    start_server "$engine"
    pids[$engine]=$LAST_PID
done
servers=("t1000=${ports[t1000]}" "standard=${ports[standard]}" "postgres=$PG_PORT")
"$python" "$(dirname "$0")/t1000_transactions.py" live "${servers[@]}" || fail "live"

for engine in t1000 standard; do
    kill -KILL "${pids[$engine]}"
    wait "${pids[$engine]}" 2>/dev/null || true
    start_server "$engine"
    pids[$engine]=$LAST_PID
done
"$python" "$(dirname "$0")/t1000_transactions.py" restarted "${servers[@]}" || fail "restarted"

sweep=$(dirname "$0")/t1000_cancel_sweep.py
"$python" "$sweep" "${ports[t1000]}" admin pw 200 || fail "cancel sweep on t1000"
"$python" "$sweep" "$PG_PORT" postgres - 200 || fail "cancel sweep on PostgreSQL"

refusals=$(dirname "$0")/t1000_commit_refusals.py
"$python" "$refusals" load "${ports[t1000]}" "$WORK/answered.json" || fail "commit refusals"
kill -KILL "${pids[t1000]}"
wait "${pids[t1000]}" 2>/dev/null || true
start_server t1000
"$python" "$refusals" check "${ports[t1000]}" "$WORK/answered.json" ||
    fail "commit refusals after kill -9"
echo "ok"
