# The statements ActiveRecord sends once connected (quoted names, "t".*, bound LIMITs, its joins,
# upserts, jsonb and array columns), through ruby-pg, compared with a throw-away PostgreSQL 15.
source "$(dirname "$0")/lib.sh"

if ! command -v ruby >/dev/null 2>&1 || ! ruby -e 'require "pg"' 2>/dev/null; then
    echo "ruby-pg not installed"
    exit 77
fi
port=$(free_port)
write_config activerecord "$port" 'admin_password = secret' 'require_auth = off'
start_server activerecord
start_postgres

ruby "$(dirname "$0")/activerecord_statements.rb" "$port" "$PG_PORT" || fail "answers differ"
echo "ok"
