# Eight sessions write side by side (transfers, history inserts, order entry with INSERT ...
# SELECT, ON CONFLICT, a foreign key, a sequence and a trigger, and statements that fail after
# drawing from the sequence or reading the clock); the state they leave comes back row for row
# from the log after kill -9, after SIGTERM, and with checkpoints taken during the run (every 50
# records), and the sequence goes on after the last value it handed out.
source "$(dirname "$0")/lib.sh"

python=$(psycopg2_python) || { echo "psycopg2 not installed"; exit 77; }

replay_case() {
    local name=$1 stop=$2
    shift 2
    local port
    port=$(free_port)
    write_config "$name" "$port" 'admin_password = pw' "$@"
    start_server "$name"
    out=$("$python" "$(dirname "$0")/writers_replay.py" "$port" 6) ||
        fail "$name: writers: $out"
    live=$(grep '^STATE ' <<<"$out")
    grep -q '^ACKED [1-9]' <<<"$out" || fail "$name: nothing acknowledged"
    kill "-$stop" "$LAST_PID"
    wait "$LAST_PID" 2>/dev/null || true
    start_server "$name"
    replayed=$("$python" "$(dirname "$0")/writers_replay.py" "$port" state) ||
        fail "$name: state after restart: $replayed"
    [[ $(grep '^STATE ' <<<"$replayed") == "$live" ]] || fail "$name: state after restart differs:
live:     $live
replayed: $replayed"
    local last next
    last=$(grep -o '^NEXT [0-9]*' <<<"$out" | cut -d' ' -f2)
    next=$(grep -o '^NEXT [0-9]*' <<<"$replayed" | cut -d' ' -f2)
    [[ -n $last && $next == $((last + 1)) ]] ||
        fail "$name: the sequence handed out $last last, then $next after the restart"
    kill -9 "$LAST_PID"
    wait "$LAST_PID" 2>/dev/null || true
}

frequent_checkpoints=('checkpoint_interval = 50' 'checkpoint_wal_bytes = 0')
replay_case kill9 KILL
replay_case sigterm TERM
replay_case kill9_checkpoints KILL '[performance]' "${frequent_checkpoints[@]}"
replay_case zepharine KILL '[performance]' 'concurrency_engine = zepharine' \
    "${frequent_checkpoints[@]}"
echo "ok"
