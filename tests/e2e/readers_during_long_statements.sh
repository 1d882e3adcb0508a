# Readers and the session views never wait for a statement that holds the engine for seconds: a
# PL loop or an UPDATE of a large table in one session, point and catalog reads, V$SESSION,
# pg_stat_activity and the console's session list in others.
source "$(dirname "$0")/lib.sh"

python=$(psycopg2_python) || { echo "psycopg2 not installed"; exit 77; }
start_studio main pw
"$python" "$(dirname "$0")/readers_during_long_statements.py" "$PORT" "$STUDIO" ||
    fail "readers beside a long statement"
echo "ok"
