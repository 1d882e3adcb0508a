# Array columns answer as PostgreSQL 15's: the values an array column and an array cast take or
# refuse (SQLSTATE), their output form, the array type OIDs a driver reads in RowDescription
# (psycopg2 hands back lists), through literals, a bound parameter and COPY.
source "$(dirname "$0")/lib.sh"

python=$(psycopg2_python) || { echo "psycopg2 not installed"; exit 77; }
port=$(free_port)
write_config arrays "$port" 'admin_password = pw' 'require_auth = off'
start_server arrays
start_postgres

"$python" "$(dirname "$0")/array_columns_differential.py" "$port" "$PG_PORT" ||
    fail "answers differ"
echo "ok"
