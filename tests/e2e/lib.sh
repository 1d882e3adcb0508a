# Shared helpers of the end-to-end tests: a throw-away directory, free ports, and starting the
# real server with a configuration file. Sourced by each test with the server binary as $1.
set -euo pipefail

SERVER_BIN=$1
if ! command -v psql >/dev/null 2>&1; then
    echo "psql not installed"
    exit 77
fi
WORK=$(mktemp -d)
# python3 resolved once to the interpreter itself: a version manager's shim first on PATH costs
# about a second a call, minutes per test on a loaded machine.
mkdir "$WORK/bin"
ln -s "$(python3 -c 'import sys; print(sys.executable)')" "$WORK/bin/python3"
PATH=$WORK/bin:$PATH
SERVER_PIDS=()
export PGCONNECT_TIMEOUT=20
# Servers started by the tests never ask the network for updates.
export VELTRA_NO_UPDATE_CHECK=1

cleanup() {
    for pid in "${SERVER_PIDS[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
    rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    for log in "$WORK"/*.out "$WORK"/*.err; do
        [[ -f $log ]] && { echo "--- $log" >&2; cat "$log" >&2; }
    done
    exit 1
}

# A TCP port that is free now; free_port --udp: a UDP port.
free_port() {
    python3 "$(dirname "${BASH_SOURCE[0]}")/../../scripts/free_port.py" "$@"
}

# wait_for_line FILE PATTERN [PID]: waits until FILE holds a line matching PATTERN (the server's
# own progress, not a clock); with PID, fails at once when that process has ended instead.
wait_for_line() {
    local file=$1 pattern=$2 pid=${3:-}
    for _ in $(seq 1 1200); do
        grep -q -- "$pattern" "$file" 2>/dev/null && return 0
        [[ -z $pid ]] || kill -0 "$pid" 2>/dev/null || fail "process $pid ended before '$pattern' in $file"
        sleep 0.05
    done
    fail "no line matching '$pattern' in $file"
}

# retry_until WHAT COMMAND...: runs COMMAND until it succeeds, failing with WHAT after 30 s. For
# what the server does a moment after the client's last step, such as noticing a closed socket.
retry_until() {
    local what=$1
    shift
    for _ in $(seq 1 600); do
        "$@" && return 0
        sleep 0.05
    done
    fail "$what"
}

# wait_for_listeners NAME PORT...: waits until server NAME listens on every PORT. A side door binds
# its port on its own thread, after the server has said it is ready.
wait_for_listeners() {
    local name=$1 port
    shift
    for port in "$@"; do wait_for_line "$WORK/$name.out" "Listening on port $port ("; done
}

# write_config NAME PORT [extra lines...]: a configuration with its own data and TLS directories.
# The side doors are off (tests run side by side); a test turns one on with a [doors] line.
write_config() {
    local name=$1 port=$2
    shift 2
    {
        echo "[doors]"
        echo "rest_port = 0"
        echo "mysql_port = 0"
        echo "redis_ports ="
        echo "tns_ports ="
        echo "mongo_ports ="
        echo "tds_ports ="
        echo "[server]"
        echo "port = $port"
        echo "studio_port = $(free_port)"
        echo "data_dir = \"$WORK/$name-data\""
        echo "[security]"
        echo "tls_dir = \"$WORK/$name-tls\""
        for line in "$@"; do echo "$line"; done
    } >"$WORK/$name.conf"
}

# start_server NAME [args...]: starts the server on $WORK/NAME.conf and waits until it is ready.
start_server() {
    local name=$1
    shift
    # A restart under the same name would otherwise find the last run's "Ready" line before the
    # new process truncates the file.
    : >"$WORK/$name.out"
    "$SERVER_BIN" --config "$WORK/$name.conf" "$@" >"$WORK/$name.out" 2>"$WORK/$name.err" &
    SERVER_PIDS+=($!)
    LAST_PID=$!
    wait_for_line "$WORK/$name.out" "Ready for connections." "$LAST_PID"
}

# require_browser: skips the test (77) unless Debian's Chromium, playwright-core and psql are
# installed; exports CHROMIUM for the page scripts.
require_browser() {
    export CHROMIUM=$(command -v chromium || command -v chromium-browser || true)
    [[ -n $CHROMIUM ]] || { echo "chromium not installed"; exit 77; }
    [[ -d $(dirname "${BASH_SOURCE[0]}")/node/node_modules/playwright-core ]] ||
        { echo "playwright-core not installed (scripts/install-deps.sh --test)"; exit 77; }
    command -v psql >/dev/null || { echo "psql not installed"; exit 77; }
}

# start_studio NAME PASSWORD: a server with its console, the administrator password set; sets
# PORT (the PostgreSQL door) and STUDIO (the console's bound port).
start_studio() {
    local name=$1 password=$2
    PORT=$(free_port)
    write_config "$name" "$PORT" "admin_password = \"$password\""
    start_server "$name"
    wait_for_line "$WORK/$name.out" '\[STUDIO\] Listening on http://localhost:'
    STUDIO=$(grep -o 'Listening on http://localhost:[0-9]*' "$WORK/$name.out" | grep -o '[0-9]*$')
}

# expect STATUS BODY curl-args...: one request, its status and exact body.
expect() {
    local status=$1 body=$2
    shift 2
    local got
    got=$(curl -s -w '\n%{http_code}' "$@") || fail "curl $*"
    [[ ${got##*$'\n'} == "$status" ]] || fail "status of $*: $got"
    [[ ${got%$'\n'*} == "$body" ]] || fail "body of $*: $got"
}

# run_psql PORT USER PASSWORD SSLMODE [psql args...]
run_psql() {
    local port=$1 user=$2 password=$3 sslmode=$4
    shift 4
    PGPASSWORD=$password psql -X -w "host=127.0.0.1 port=$port user=$user dbname=kivdb sslmode=$sslmode" "$@"
}

# start_postgres: a throw-away PostgreSQL 15 cluster on loopback (trust), database kivdb; sets
# PG_PORT. Exits 77 (skipped) when PostgreSQL 15 is not installed. Stopped by cleanup_postgres.
PG_BIN=${PG_BIN:-/usr/lib/postgresql/15/bin}
start_postgres() {
    [[ -x $PG_BIN/initdb ]] || { echo "PostgreSQL 15 not installed"; exit 77; }
    PG_PORT=$(free_port)
    mkdir "$WORK/pg"
    chmod 755 "$WORK"
    # initdb and postgres refuse to run as root: the cluster belongs to an unprivileged account.
    local as=()
    if [[ $(id -u) -eq 0 ]]; then
        chown postgres "$WORK/pg"
        as=(runuser -u postgres --)
    fi
    "${as[@]}" "$PG_BIN/initdb" -D "$WORK/pg" -U postgres -A trust >"$WORK/initdb.log" 2>&1 ||
        fail "initdb"
    # The port was free when picked, but a test running beside this one may take it first:
    # another free port is tried before giving up.
    local attempt
    for attempt in 1 2 3; do
        "${as[@]}" "$PG_BIN/pg_ctl" -D "$WORK/pg" -l "$WORK/pg/server.log" -w \
            -o "-p $PG_PORT -k $WORK/pg -c listen_addresses=127.0.0.1" start >/dev/null && break
        [[ $attempt -eq 3 ]] && { tail -5 "$WORK/pg/server.log"; fail "pg_ctl start"; }
        PG_PORT=$(free_port)
    done
    trap 'cleanup_postgres; cleanup' EXIT
    "${as[@]}" "$PG_BIN/createdb" -h 127.0.0.1 -p "$PG_PORT" -U postgres kivdb
}
cleanup_postgres() {
    local as=()
    [[ $(id -u) -eq 0 ]] && as=(runuser -u postgres --)
    [[ -f $WORK/pg/postmaster.pid ]] &&
        "${as[@]}" "$PG_BIN/pg_ctl" -D "$WORK/pg" -m immediate stop >/dev/null 2>&1 || true
}

# A python3 that can import psycopg2 (the system one when the first on PATH cannot).
psycopg2_python() { python_with psycopg2; }

# A python3 that can import module $1 (the system one when the first on PATH cannot).
python_with() {
    local candidate
    for candidate in python3 /usr/bin/python3; do
        if "$candidate" -c "import $1" 2>/dev/null; then
            echo "$candidate"
            return 0
        fi
    done
    return 1
}
