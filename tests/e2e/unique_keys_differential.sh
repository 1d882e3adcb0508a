# Unique keys over expressions, NULLS NOT DISTINCT, deferrable keys and EXCLUDE answer as
# PostgreSQL 15 answers them.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config unique_keys "$port" 'admin_password = pw' 'require_auth = off'
start_server unique_keys
start_postgres

python3 "$(dirname "$0")/unique_keys_differential.py" "$port" "$PG_PORT" ||
    fail "unique keys differential"
echo "ok"
