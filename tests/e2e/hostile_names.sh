# Quoted names hold whatever they hold: tables and columns named with doubled quotes, commas,
# blanks, dots, semicolons, parentheses, comment marks, keywords and non-ASCII letters go
# through every statement that names them, and through the catalogs, over a restart.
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
echo "ok"
