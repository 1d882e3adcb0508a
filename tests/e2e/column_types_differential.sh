# Column types and column constraints read alike on QorkivDB and PostgreSQL 15: the same
# CREATE TABLE / ADD COLUMN / ALTER COLUMN TYPE statements are accepted or refused by both, a
# refusal names the same SQLSTATE and message, and a refused statement leaves the table as it was.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config types "$port" 'admin_password = secret' 'require_auth = off'
start_server types
start_postgres

python3 "$(dirname "$0")/column_types_differential.py" "$port" "$PG_PORT" || fail "answers differ"
echo "ok"
