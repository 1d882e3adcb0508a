# Values and the types announced for them, CASE/COALESCE/UNION resolution and the type OIDs
# of arrays, casts, sub-selects and session words, compared with a throw-away PostgreSQL 15
# through both protocols.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config typedanswers "$port" 'admin_password = secret' 'require_auth = off'
start_server typedanswers
start_postgres

python3 "$(dirname "$0")/typed_answers_differential.py" "$port" "$PG_PORT" || fail "answers differ"
echo "ok"
