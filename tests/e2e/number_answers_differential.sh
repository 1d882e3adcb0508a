# Integer overflow, float-to-integer rounding, the float aggregates, ^@, format's %L, ON CONFLICT's
# checks, schema-qualified aggregates, refused type mixes and a read-only transaction's mode,
# compared with a throw-away PostgreSQL 15 through both protocols and with bound parameters.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config numberanswers "$port" 'admin_password = secret' 'require_auth = off'
start_server numberanswers
start_postgres

python3 "$(dirname "$0")/number_answers_differential.py" "$port" "$PG_PORT" || fail "answers differ"
echo "ok"
