# A statement stopped while it sends its rows (statement_timeout, CancelRequest,
# pg_terminate_backend), through both protocols and inside a transaction, answers as PostgreSQL 15
# answers it, and its session stays usable.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config sendingstop "$port" 'admin_password = secret' 'require_auth = off'
start_server sendingstop
start_postgres

python3 "$(dirname "$0")/sending_stop.py" "$port" "$PG_PORT" || fail "stops differ"
echo "ok"
