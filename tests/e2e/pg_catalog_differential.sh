# Server settings, catalog relations, the statements PostgreSQL refuses, the catalog queries
# frameworks send and protocol violations, answered as PostgreSQL 15 answers them, through the
# simple and the extended protocol.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config catalog "$port" 'admin_password = secret' 'require_auth = off'
start_server catalog
start_postgres

python3 "$(dirname "$0")/pg_catalog_differential.py" "$port" "$PG_PORT" || fail "answers differ"
echo "ok"
