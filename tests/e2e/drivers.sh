# Everyday PostgreSQL drivers against the real server: psycopg2 (compared with PostgreSQL 15 when
# it is installed), node-postgres and postgres.js (when node and the pinned packages are there).
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config drivers "$port" 'admin_password = secret' 'require_auth = off'
start_server drivers

ran=0
if python=$(psycopg2_python); then
    peer=()
    if [[ -x $PG_BIN/initdb ]]; then
        start_postgres
        peer=("$PG_PORT")
    fi
    "$python" "$(dirname "$0")/drivers_psycopg2.py" "$port" "${peer[@]}" || fail "psycopg2"
    ran=1
fi
if command -v node >/dev/null 2>&1 && [[ -d $(dirname "$0")/node/node_modules/postgres ]]; then
    node "$(dirname "$0")/node/drivers_node.js" "$port" || fail "node drivers"
    ran=1
fi
((ran)) || { echo "no driver installed"; exit 77; }
echo "ok"
