# Conditions in ON and WHERE that name one table, or no column, beside equalities, in every join
# kind: each join answers as PostgreSQL 15 does (a condition on a table an outer join keeps
# whole only decides matching) and within a bound of seconds on a 50,000-row table.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config join_conditions "$port" 'admin_password = secret' 'require_auth = off'
start_server join_conditions
start_postgres

python3 "$(dirname "$0")/join_conditions_differential.py" "$port" "$PG_PORT" || fail "results differ"
echo "ok"
