# Eight writer sessions in transactions and eight reader sessions, the server killed with -9 at
# random moments: no reader ever sees a row of a transaction not yet committed (nor of a
# rolled-back one), and after each restart every acknowledged row is back.
source "$(dirname "$0")/lib.sh"

python=$(psycopg2_python) || { echo "psycopg2 not installed"; exit 77; }
port=$(free_port)
write_config main "$port" 'admin_password = pw'
"$python" "$(dirname "$0")/crash_readers.py" "$SERVER_BIN" "$WORK/main.conf" "$WORK/main.out" 10 ||
    fail "crash cycles with readers"
echo "ok"
