# Result shapes that come from the query alone: aggregate and function types over rows and over
# none, grouping sets refusing ungrouped columns, and values PostgreSQL reads, compared with a
# throw-away PostgreSQL 15 through both protocols.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config resulttypes "$port" 'admin_password = secret' 'require_auth = off'
start_server resulttypes
start_postgres

python3 "$(dirname "$0")/result_types_differential.py" "$port" "$PG_PORT" || fail "answers differ"
echo "ok"
