# A Rails application's model layer on ActiveRecord (Debian's ruby-activerecord): connect,
# migrate, create, read, update and destroy, associations and reflection of the schema; every
# step's answer must equal the one it gets from a throw-away PostgreSQL 15.
source "$(dirname "$0")/lib.sh"

if ! command -v ruby >/dev/null 2>&1 || ! ruby -e 'require "active_record"; require "pg"' 2>/dev/null; then
    echo "ruby-activerecord not installed"
    exit 77
fi
start_postgres
ruby "$(dirname "$0")/activerecord_app.rb" "$PG_PORT" postgres '' >"$WORK/postgresql.txt" ||
    fail "the application on PostgreSQL"

port=$(free_port)
write_config main "$port" 'admin_password = pw' 'require_auth = off'
start_server main
ruby "$(dirname "$0")/activerecord_app.rb" "$port" admin pw >"$WORK/qorkivdb.txt" ||
    fail "the application on the server"
diff -u "$WORK/postgresql.txt" "$WORK/qorkivdb.txt" >&2 || fail "answers differ"
echo "$(wc -l <"$WORK/postgresql.txt") steps equal"
