# Stored generated columns and partial unique indexes answered as PostgreSQL 15 answers them,
# through both protocols and COPY: computed values, refused writes, upserts, the catalogs.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config genpartial "$port" 'admin_password = secret' 'require_auth = off'
start_server genpartial
start_postgres

python3 "$(dirname "$0")/generated_partial_differential.py" "$port" "$PG_PORT" || fail "answers differ"
echo "ok"
