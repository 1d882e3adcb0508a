# Readers sharing the engine lock beside writers and a session running transactions: every read
# sees only committed rows, the balances add up, nothing deadlocks or reports the lock busy.
source "$(dirname "$0")/lib.sh"

python=$(psycopg2_python) || { echo "psycopg2 not installed"; exit 77; }
port=$(free_port)
write_config main "$port" 'admin_password = pw'
start_server main
"$python" "$(dirname "$0")/parallel_reads.py" "$port" 6 || fail "parallel reads"
echo "ok"
