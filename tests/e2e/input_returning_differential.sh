# Interval and UUID input (literals, casts, a column, bound parameters) and RETURNING lists
# (functions over casts, sub-selects, aliases, stars, qualified names)
# answered as PostgreSQL 15 answers them, through both protocols.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config inputret "$port" 'admin_password = secret' 'require_auth = off'
start_server inputret
start_postgres

python3 "$(dirname "$0")/input_returning_differential.py" "$port" "$PG_PORT" || fail "answers differ"
echo "ok"
