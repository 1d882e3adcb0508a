# Correlated and nested EXISTS subqueries of the shapes a random query generator writes: each
# answers within a bound of seconds (run in full, some took minutes) and gives PostgreSQL 15's
# rows.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config subqueries "$port" 'admin_password = secret' 'require_auth = off'
start_server subqueries
start_postgres

python3 "$(dirname "$0")/subquery_speed_differential.py" "$port" "$PG_PORT" || fail "results differ"
echo "ok"
