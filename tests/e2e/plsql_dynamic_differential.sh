# PL/pgSQL's dynamic SQL and cursors answer as PostgreSQL 15 answers them: the same function
# texts on both servers (plsql_dynamic_differential.py).
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config plsql_dynamic "$port" 'admin_password = secret' 'require_auth = off'
start_server plsql_dynamic
start_postgres

python3 "$(dirname "$0")/plsql_dynamic_differential.py" "$port" "$PG_PORT" || fail "answers differ"
echo "ok"
