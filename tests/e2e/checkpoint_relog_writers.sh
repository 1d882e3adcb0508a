# Six sessions create, alter and drop accounts (re-creating dropped names) and insert and update
# rows while a checkpoint is taken every ten records; after kill -9 (at once after the last answer,
# while an image may still be written), after kill -9 with every checkpoint of the run failing to
# be published (its re-logged block left in the log after the older checkpoint), and after SIGTERM,
# the server holds exactly the accounts and rows the writers were answered for.
source "$(dirname "$0")/lib.sh"

python=$(psycopg2_python) || { echo "psycopg2 not installed"; exit 77; }
writers=$(dirname "$0")/checkpoint_relog_writers.py
port=$(free_port)
write_config main "$port" 'admin_password = pw' \
    '[performance]' 'checkpoint_interval = 10' 'checkpoint_wal_bytes = 0'
data=$WORK/main-data

# round NAME SIGNAL: a run of the writers, the server stopped by SIGNAL and started again.
round() {
    local name=$1 signal=$2 live replayed
    live=$("$python" "$writers" "$port" run 6 60) || fail "$name: writers: $live"
    kill "-$signal" "$LAST_PID"
    wait "$LAST_PID" 2>/dev/null || true
    mv "$WORK/main.err" "$WORK/$name.err"
    # The checkpoint file can be written again; the next start takes the older one.
    rm -rf "$data/kivdb.checkpoint.tmp"
    start_server main
    replayed=$("$python" "$writers" "$port" state) || fail "$name: state after restart: $replayed"
    [[ $replayed == "$live" ]] || fail "$name: state after restart differs:
live:     $live
replayed: $replayed"
}

start_server main
round kill9 KILL
[[ -f $data/kivdb.checkpoint ]] || fail "no checkpoint was published"
# A directory in the temporary file's place: every image of the next run fails to be written.
mkdir "$data/kivdb.checkpoint.tmp"
round kill9_unpublished KILL
grep -q "auto-checkpoint failed" "$WORK/kill9_unpublished.err" || fail "no checkpoint failed to be published"
round sigterm TERM
echo "ok"
