# PL/pgSQL exception handling, RAISE, diagnostics, STRICT, FOUND and assignment: the same
# function texts run on QorkivDB and PostgreSQL 15, every answer compared (rows, or the error's
# SQLSTATE, message, detail and hint as the client receives them).
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config plh "$port" 'admin_password = secret' 'require_auth = off'
start_server plh
start_postgres

python3 "$(dirname "$0")/plpgsql_handlers_differential.py" "$port" "$PG_PORT" || fail "answers differ"
echo "ok"
