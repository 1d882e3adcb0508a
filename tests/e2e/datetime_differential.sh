# Dates, timestamps, times of day and intervals read alike on QorkivDB and PostgreSQL 15 (both
# starting in UTC): microseconds through storage, arithmetic, aggregates and functions, offsets,
# session zones, and refusals.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config datetime "$port" 'admin_password = secret' 'require_auth = off'
start_server datetime
start_postgres

python3 "$(dirname "$0")/datetime_differential.py" "$port" "$PG_PORT" || fail "answers differ"
echo "ok"
