# Everyday PostgreSQL drivers against the real server: psycopg2 (compared with PostgreSQL 15 when
# it is installed), node-postgres and postgres.js (when node and the pinned packages are there),
# ruby-pg and a libpq client (each compared with PostgreSQL 15 when it is installed).
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config drivers "$port" 'admin_password = secret' 'require_auth = off'
start_server drivers

ran=0
peer=()
if [[ -x $PG_BIN/initdb ]]; then
    start_postgres
    peer=("$PG_PORT")
fi
if python=$(psycopg2_python); then
    "$python" "$(dirname "$0")/drivers_psycopg2.py" "$port" "${peer[@]}" || fail "psycopg2"
    ran=1
fi
if command -v node >/dev/null 2>&1 && [[ -d $(dirname "$0")/node/node_modules/postgres ]]; then
    node "$(dirname "$0")/node/drivers_node.js" "$port" "${peer[@]}" || fail "node drivers"
    ran=1
fi
if command -v ruby >/dev/null 2>&1 && ruby -e 'require "pg"' 2>/dev/null; then
    ruby "$(dirname "$0")/drivers_ruby.rb" "$port" "${peer[@]}" || fail "ruby-pg"
    ran=1
fi
# libpq's transcript (Describe types, binary parameters and results, SQLSTATE) must equal
# PostgreSQL's for the same session.
if [[ -x ${LIBPQ_DRIVER:-} ]]; then
    "$LIBPQ_DRIVER" "host=127.0.0.1 port=$port user=admin password=secret dbname=kivdb" \
        >"$WORK/libpq.ours" || fail "libpq: $(cat "$WORK/libpq.ours")"
    grep -q '^sel params: 23 fields: id/23 note/25 raw/17 born/1082$' "$WORK/libpq.ours" ||
        fail "libpq describe: $(cat "$WORK/libpq.ours")"
    if ((${#peer[@]})); then
        "$LIBPQ_DRIVER" "host=127.0.0.1 port=$PG_PORT user=postgres dbname=kivdb" \
            >"$WORK/libpq.theirs" || fail "libpq against PostgreSQL"
        diff "$WORK/libpq.theirs" "$WORK/libpq.ours" || fail "libpq transcript differs"
    fi
    ran=1
fi
((ran)) || { echo "no driver installed"; exit 77; }
echo "ok"
