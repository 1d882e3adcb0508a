# SQL cursors through real clients: psycopg2's named cursors (rows read in pages of ten thousand
# without the server holding the result, WITH HOLD across COMMIT, FETCH after CLOSE) and psql's
# FETCH_COUNT, which reads a query through a cursor. The suite reads 300,000 rows to keep a
# sanitizer build's run short; CURSOR_ROWS=1000000 reads a million.
source "$(dirname "$0")/lib.sh"

python=$(psycopg2_python) || { echo "psycopg2 not installed"; exit 77; }
# A sanitizer build holds freed blocks back in its quarantine, which would count as the
# server's memory; the pages a cursor reads and frees are what this test measures.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=0"
port=$(free_port)
write_config main "$port" 'admin_password = pw'
start_server main

"$python" "$(dirname "$0")/sql_cursors.py" "$port" "$LAST_PID" "${CURSOR_ROWS:-300000}" || fail "psycopg2 cursors"

got=$(run_psql "$port" admin pw disable -A -t -v FETCH_COUNT=3 \
    -c "SELECT id FROM big WHERE id <= 7 ORDER BY id DESC" | paste -sd,)
[[ $got == "7,6,5,4,3,2,1" ]] || fail "psql FETCH_COUNT rows: $got"
echo "ok"
