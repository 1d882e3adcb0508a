#!/usr/bin/env bash
# Under the T1000 engine a COMMIT applies exactly what its statements answered or fails with
# 40001, in the isolation cases beside PostgreSQL 15; a schema statement in a transaction is
# undone by its ROLLBACK, a cut statement ends nothing but itself and a cut BEGIN leaves no
# transaction, as PostgreSQL answers; what was rolled back stays gone after kill -9.
source "$(dirname "$0")/lib.sh"

python=$(psycopg2_python) || { echo "psycopg2 not installed"; exit 77; }
start_postgres
port=$(free_port)
write_config t1000 "$port" 'admin_password = pw' '[performance]' 'concurrency_engine = t1000'
start_server t1000
"$python" "$(dirname "$0")/t1000_isolation.py" "$port" "$PG_PORT" || fail "isolation"

kill -KILL "$LAST_PID"
wait "$LAST_PID" 2>/dev/null || true
start_server t1000
got=$(run_psql "$port" admin pw disable -At -v VERBOSITY=verbose -c "SELECT count(*) FROM d" 2>&1 || true)
[[ $got == *'ERROR:  42P01'* ]] || fail "the rolled-back table after kill -9: $got"
got=$(run_psql "$port" admin pw disable -At -c "SELECT x FROM kept2" | paste -sd,)
[[ $got == "2" ]] || fail "the committed table after kill -9: $got"
echo "ok"
