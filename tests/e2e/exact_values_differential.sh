# NUMERIC values read alike on QorkivDB and PostgreSQL 15: literals, declared scales, results of
# arithmetic, functions and aggregates, and refusals (SQLSTATE and message).
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config exact "$port" 'admin_password = secret' 'require_auth = off'
start_server exact
start_postgres

python3 "$(dirname "$0")/exact_values_differential.py" "$port" "$PG_PORT" || fail "answers differ"
echo "ok"
