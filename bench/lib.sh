# Shared set-up of the benchmarks that run QorkivDB beside a throw-away PostgreSQL 15 cluster:
# the binaries, a work directory removed on exit, the account that owns the cluster and free
# ports. Sourced after the caller sets ROOT; the caller starts the servers itself.
SERVER_BIN=${SERVER_BIN:-$ROOT/build/release/server/qorkivdb-server}
export VELTRA_NO_UPDATE_CHECK=1  # a benchmark never asks the network for updates
PG_BIN=${PG_BIN:-/usr/lib/postgresql/15/bin}
[[ -x $SERVER_BIN ]] || { echo "no $SERVER_BIN: run 'make release' first" >&2; exit 1; }
[[ -x $PG_BIN/initdb ]] || { echo "PostgreSQL 15 not found in $PG_BIN" >&2; exit 1; }

WORK=$(mktemp -d)
chmod 755 "$WORK"
QPID=
# initdb and postgres refuse to run as root: the cluster belongs to an unprivileged account.
PG_USER=${PG_USER:-postgres}
as_pg() {
    if [[ $(id -u) -eq 0 ]]; then runuser -u "$PG_USER" -- "$@"; else "$@"; fi
}
# QPID and MODE_PID name the QorkivDB servers a script has running.
cleanup() {
    [[ -n $QPID ]] && kill -KILL "$QPID" 2>/dev/null || true
    [[ -n ${MODE_PID:-} ]] && kill -KILL "$MODE_PID" 2>/dev/null || true
    [[ -f $WORK/pg/postmaster.pid ]] && as_pg "$PG_BIN/pg_ctl" -D "$WORK/pg" -m immediate stop >/dev/null 2>&1 || true
    rm -rf "$WORK"
}
trap cleanup EXIT

free_port() {
    python3 "$ROOT/scripts/free_port.py" 127.0.0.1
}

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

# start_qorkivdb [DATA_DIR [SETTINGS]]: QorkivDB on qport (a free port, kept across restarts),
# its console on sport, password bench, its data in DATA_DIR (default $WORK/qdata); SETTINGS are
# further sections of its configuration file. Sets QPID, and STARTUP to the seconds it took to
# be ready; the configuration is $WORK/qorkivdb.conf, its output $WORK/qorkivdb.out.
STARTUP=
start_qorkivdb() {
    qport=${qport:-$(free_port)}
    sport=${sport:-$(free_port)}
    cat >"$WORK/qorkivdb.conf" <<CONF
[server]
port = $qport
studio_port = $sport
data_dir = "${1:-$WORK/qdata}"
${2:-}
[security]
admin_password = bench
tls_dir = "$WORK/qtls"
CONF
    # Emptied before the start: the server's own redirection truncates it only once it runs, and
    # a poll before that would find the previous server's "Ready" line.
    : >"$WORK/qorkivdb.out"
    local start
    start=$(now)
    "$SERVER_BIN" --config "$WORK/qorkivdb.conf" >"$WORK/qorkivdb.out" 2>"$WORK/qorkivdb.err" &
    QPID=$!
    until grep -q "Ready for connections." "$WORK/qorkivdb.out"; do
        kill -0 "$QPID" 2>/dev/null || { cat "$WORK/qorkivdb.err" >&2; exit 1; }
        sleep 0.01
    done
    STARTUP=$(elapsed "$start" "$(now)")
}
stop_qorkivdb() { kill -TERM "$QPID"; wait "$QPID" || true; QPID=; }

# q_start DATA_DIR CHECKPOINT_INTERVAL: start_qorkivdb with the checkpoint interval in records (no
# checkpoint by log size); q_sql: psql to it.
checkpoint_every() { printf '[performance]\ncheckpoint_interval = %s\ncheckpoint_wal_bytes = 0\n' "$1"; }
q_start() { start_qorkivdb "$1" "$(checkpoint_every "$2")"; }
q_sql() { PGPASSWORD=bench psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$qport" -U admin -d kivdb "$@"; }

# start_beside BIN DATA_DIR [SETTINGS]: another build of the server beside the one start_qorkivdb
# started, on its own port and data directory, for a before/after comparison in one run (bport;
# MODE_PID for the cleanup). Its configuration and output replace the first one's files.
start_beside() {
    local main_port=$qport main_sport=$sport main_pid=$QPID
    qport= sport=
    SERVER_BIN=$1 start_qorkivdb "$2" "${3:-}"
    bport=$qport MODE_PID=$QPID
    qport=$main_port sport=$main_sport QPID=$main_pid
}
# start_baseline BIN: start_beside with q_start's settings; b_sql: psql to it.
start_baseline() { start_beside "$1" "$WORK/baseline" "$(checkpoint_every 100000000)"; }
b_sql() { PGPASSWORD=bench psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$bport" -U admin -d kivdb "$@"; }

# median TIMES...: the middle one of the times given.
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# start_postgres: PostgreSQL 15 on a free port (pport), trust on loopback, the socket in the work
# directory, database kivdb.
start_postgres() {
    pport=$(free_port)
    mkdir "$WORK/pg"
    chown "$PG_USER" "$WORK/pg" 2>/dev/null || true
    as_pg "$PG_BIN/initdb" -D "$WORK/pg" -U postgres -A trust >"$WORK/initdb.log" 2>&1
    as_pg "$PG_BIN/pg_ctl" -D "$WORK/pg" -l "$WORK/pg/server.log" -w \
        -o "-p $pport -k $WORK/pg -c listen_addresses=127.0.0.1 -c max_connections=50" start >/dev/null
    as_pg "$PG_BIN/createdb" -h 127.0.0.1 -p "$pport" -U postgres kivdb
}
