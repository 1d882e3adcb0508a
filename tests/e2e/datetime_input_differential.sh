# Date and timestamp input on QorkivDB and PostgreSQL 15 over a generated corpus of some
# ten thousand texts: literals and bound parameters read to the same values or
# the same refusals.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config datetime_input "$port" 'admin_password = secret' 'require_auth = off'
start_server datetime_input
start_postgres

python3 "$(dirname "$0")/datetime_input_differential.py" "$port" "$PG_PORT" ||
    fail "answers differ"
echo "ok"
