# Describe of joins, grouping, CTEs, set operations and subqueries answers what PostgreSQL 15
# answers for the same schema, without running the statement.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config describe "$port" 'admin_password = pw' 'require_auth = off'
start_server describe
start_postgres
psql -X -q -h 127.0.0.1 -p "$PG_PORT" -U postgres -d kivdb -v ON_ERROR_STOP=1 \
    -c "CREATE ROLE admin SUPERUSER LOGIN" || fail "PostgreSQL role"

python3 "$(dirname "$0")/describe_differential.py" "$port" "$PG_PORT" || fail "describe differential"
echo "ok"
