# Writes that read the running server's own state (the session's process id, the port, the rows
# of pg_stat_activity and V$SESSION), directly, in a default (also of COPY), a sub-select, a
# routine or a transaction, survive restarts value for value on every concurrency engine, after SIGTERM and
# after kill -9: a replay would read another process id and other sessions, so such a write is
# logged as the rows it stored, and a later write that finds those rows by their values (row
# effects of random()) still finds them. A write that only reads user tables stays a text record.
source "$(dirname "$0")/lib.sh"

SCHEMA=(
    "CREATE TABLE pr (k INTEGER PRIMARY KEY, pid INTEGER, n BIGINT, r DOUBLE PRECISION)"
    "CREATE TABLE seen (id INTEGER PRIMARY KEY, pid INTEGER DEFAULT pg_backend_pid(),
        port INTEGER DEFAULT inet_server_port(), note TEXT)"
    "CREATE TABLE copied (k INTEGER, pid INTEGER)"
    "CREATE FUNCTION my_pid() RETURNS INTEGER LANGUAGE plpgsql AS \$\$ BEGIN
        RETURN pg_backend_pid(); END \$\$"
)

TAB=$(printf '\t')

# One round of writes; $1 (a number) keeps its rows apart from the other rounds'.
round_of_writes() {
    local k=$1
    cat <<SQL
INSERT INTO pr VALUES ($k, pg_backend_pid(), (SELECT count(*) FROM pg_stat_activity), 0);
UPDATE pr SET r = random() WHERE k = $k;
INSERT INTO seen (id) VALUES ($k);
INSERT INTO seen (id, pid, note) SELECT $k + 100, count(*), 'sessions' FROM v\$session;
INSERT INTO seen (id, pid, note) VALUES ($k + 200, my_pid(), 'routine');
INSERT INTO seen (id, pid, note) SELECT $k + 300, pid, 'activity' FROM pg_stat_activity
    WHERE pid = pg_backend_pid();
BEGIN;
INSERT INTO seen (id, pid, note) VALUES ($k + 400, pg_backend_pid() + 1, 'in a transaction');
UPDATE pr SET n = n + (SELECT count(*) FROM pg_stat_activity) WHERE k = $k;
COMMIT;
UPDATE seen SET note = coalesce(note, '') || gen_random_uuid()::text WHERE id % 100 = $k;
INSERT INTO copied SELECT k, pid FROM pr WHERE k = $k;
COPY seen (id, note) FROM STDIN;
$((k + 500))${TAB}copied
\.
SQL
}

snapshot() {
    local table
    for table in pr seen copied; do
        run_psql "$port" u pw disable -qAt -c "SELECT * FROM $table ORDER BY 1, 2" ||
            fail "reading $table"
    done
}

run_engine() {
    local engine=$1 k before after
    port=$(free_port)
    write_config "$engine" "$port" 'admin_password = pw' 'require_auth = off' '[performance]' \
        "concurrency_engine = $engine"
    start_server "$engine"
    for statement in "${SCHEMA[@]}"; do
        run_psql "$port" u pw disable -qAt -v ON_ERROR_STOP=1 -c "$statement" >/dev/null ||
            fail "$engine: $statement"
    done
    for k in 1 2 3; do
        round_of_writes "$k" | run_psql "$port" u pw disable -qAt -v ON_ERROR_STOP=1 >/dev/null ||
            fail "$engine: round $k"
        before=$(snapshot)
        # The live values are the session's, not the server process's.
        [[ $(run_psql "$port" u pw disable -qAt -c "SELECT count(*) FROM pr WHERE n >= 1 AND k = $k") == 1 ]] ||
            fail "$engine: round $k read no session: $before"
        # The clean stop and the crash in turn, each followed by a round that changes the rows
        # the earlier rounds made.
        if ((k % 2 == 1)); then
            kill -KILL "$LAST_PID"
            wait "$LAST_PID" 2>/dev/null || true
        else
            kill -TERM "$LAST_PID"
            wait "$LAST_PID" || true
        fi
        start_server "$engine"
        after=$(snapshot)
        [[ $after == "$before" ]] ||
            fail "$engine: round $k changed over a restart: $(diff <(echo "$before") <(echo "$after") | head -20)"
        grep -q "failed at replay" "$WORK/$engine.err" && fail "$engine: a record failed at replay"
        run_psql "$port" u pw disable -qAt -v ON_ERROR_STOP=1 \
            -c "UPDATE pr SET r = random()" -c "UPDATE seen SET port = port + 1" >/dev/null ||
            fail "$engine: changing the restored rows"
    done
    before=$(snapshot)
    kill -KILL "$LAST_PID"
    wait "$LAST_PID" 2>/dev/null || true
    start_server "$engine"
    grep -q "failed at replay" "$WORK/$engine.err" && fail "$engine: a record failed at replay"
    after=$(snapshot)
    [[ $after == "$before" ]] ||
        fail "$engine: the changed rows differ after a restart: $(diff <(echo "$before") <(echo "$after") | head -20)"
    # A write that reads only user tables replays from its text.
    grep -aq "INSERT INTO copied SELECT k, pid FROM pr WHERE k = 3" "$WORK/$engine-data/wal/"*.log ||
        fail "$engine: a write reading only user tables was not logged as its text"
    kill -TERM "$LAST_PID"
    wait "$LAST_PID" || true
}

for engine in standard zepharine t1000; do run_engine "$engine"; done
echo "ok"
