# Window functions and the statistical, percentile, MODE and JSON aggregates: one fixture with
# ties and NULLs loaded into QorkivDB and PostgreSQL 15, the same queries on both, compared
# value by value (floats to 1e-9 relative).
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config win "$port" 'admin_password = secret' 'require_auth = off'
start_server win
start_postgres

python3 "$(dirname "$0")/window_differential.py" "$port" "$PG_PORT" || fail "results differ"
echo "ok"
