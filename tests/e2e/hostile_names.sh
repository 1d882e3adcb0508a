# Quoted names hold whatever they hold: tables and columns named with doubled quotes, commas,
# blanks, dots, semicolons, parentheses, " FROM ", comment marks, keywords and non-ASCII letters
# go through every statement that names them, and through the catalogs and psql's \d, over
# kill -9 (the log replayed) and over a checkpoint.
source "$(dirname "$0")/lib.sh"

python=$(psycopg2_python) || { echo "psycopg2 not installed"; exit 77; }
port=$(free_port)
write_config hn "$port" 'admin_password = pw'
start_server hn
"$python" "$(dirname "$0")/hostile_names.py" "$port" create || fail "hostile names"
kill -KILL "$LAST_PID"
wait "$LAST_PID" 2>/dev/null || true
start_server hn
"$python" "$(dirname "$0")/hostile_names.py" "$port" reread || fail "hostile names after restart"
described=$(run_psql "$port" admin pw disable -c '\d "t (x) FROM y"') || fail "\\d: $described"
for column in 'x)y' 'p FROM q' 'a,b' 'semi;colon' 'dq"uote' "it's" 'two  blanks'; do
    [[ $described == *"$column"* ]] || fail "\\d lacks $column: $described"
done

# Every logged statement now checkpoints: the next write puts the tables in a checkpoint.
kill -KILL "$LAST_PID"
wait "$LAST_PID" 2>/dev/null || true
write_config hn "$port" 'admin_password = pw' '[performance]' 'checkpoint_interval = 1'
start_server hn
"$python" "$(dirname "$0")/hostile_names.py" "$port" mark || fail "hostile names, a write"
retry_until "a checkpoint" test -f "$WORK/hn-data/kivdb.checkpoint"
kill -KILL "$LAST_PID"
wait "$LAST_PID" 2>/dev/null || true
start_server hn
grep -q "Checkpoint loaded" "$WORK/hn.out" || fail "checkpoint report"
"$python" "$(dirname "$0")/hostile_names.py" "$port" reread || fail "hostile names after checkpoint"
echo "ok"
