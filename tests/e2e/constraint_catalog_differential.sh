# Keys, foreign keys and expression indexes read back from the catalog as PostgreSQL 15 reads
# them, and repeated column names and unreadable literals refused as it refuses them.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config constraints "$port" 'admin_password = pw' 'require_auth = off'
start_server constraints
start_postgres

python3 "$(dirname "$0")/constraint_catalog_differential.py" "$port" "$PG_PORT" ||
    fail "constraint catalog differential"
echo "ok"
