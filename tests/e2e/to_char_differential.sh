# Template fields of to_char, to_date, to_timestamp and to_number answer as PostgreSQL 15's.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config tochar "$port" 'admin_password = secret' 'require_auth = off'
start_server tochar
start_postgres

python3 "$(dirname "$0")/to_char_differential.py" "$port" "$PG_PORT" || fail "answers differ"
echo "ok"
