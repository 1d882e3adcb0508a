# Answers a client reads beside the rows: command tags of SHOW and of INSERT ... RETURNING on a
# partitioned table, SQLSTATEs of EXPLAIN on a missing table, and base64 texts both ways, against
# PostgreSQL 15 where PostgreSQL has the form.
source "$(dirname "$0")/lib.sh"

python=$(psycopg2_python) || { echo "psycopg2 not installed"; exit 77; }
port=$(free_port)
write_config cf "$port" 'admin_password = pw'
start_server cf
start_postgres

"$python" "$(dirname "$0")/conformance_differential.py" "$port" "$PG_PORT" || fail "answers differ"
echo "ok"
