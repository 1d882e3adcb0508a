# An application's accounts with a unique e-mail among live rows (a partial unique index over a
# generated column) and a generated display name, through psycopg2: inserts, updates,
# soft-deletes, re-inserts and upserts answer as they must; after SIGTERM and a restart, with
# checkpoints taken along the way, the rows, the index's predicate and the generation
# expressions are as they were, and the rules still hold for new writes.
source "$(dirname "$0")/lib.sh"

python=$(psycopg2_python) || { echo "psycopg2 not installed"; exit 77; }
app=$(dirname "$0")/soft_delete_app.py
port=$(free_port)
write_config app "$port" 'admin_password = pw' \
    '[performance]' 'checkpoint_interval = 10' 'checkpoint_wal_bytes = 0'

# restart_and_compare STATE: SIGTERM, start again, and the state must be STATE.
restart_and_compare() {
    local before=$1 after
    kill -TERM "$LAST_PID"
    wait "$LAST_PID" 2>/dev/null || true
    start_server app
    after=$("$python" "$app" "$port" state) || fail "state after restart: $after"
    [[ $after == "$before" ]] || fail "state after restart differs:
before: $before
after:  $after"
}

start_server app
live=$("$python" "$app" "$port" run) || fail "run: $live"
[[ -f $WORK/app-data/kivdb.checkpoint ]] || fail "no checkpoint was taken"
grep -q "WHERE (deleted_at IS NULL)" <<<"$live" || fail "the index lost its predicate: $live"
restart_and_compare "$live"
live=$("$python" "$app" "$port" more) || fail "more: $live"
restart_and_compare "$live"
echo "ok"
