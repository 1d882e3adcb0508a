# Text that is not UTF-8 is refused at every door with PostgreSQL's 22021 and stores nothing:
# simple and extended protocol (the statement's text, text and binary parameters), COPY, and the
# MySQL, Redis and REST doors. The UDP channel's case is in kivpump.py.
source "$(dirname "$0")/lib.sh"

python=$(python_with "psycopg2, pymysql") || { echo "psycopg2 or pymysql not installed"; exit 77; }
port=$(free_port)
my=$(free_port)
rd=$(free_port)
rest=$(free_port)
write_config bad "$port" 'admin_password = "s3cret"' '[doors]' "mysql_port = $my" \
    "redis_ports = $rd" "rest_port = $rest"
start_server bad
wait_for_listeners bad "$my" "$rd" "$rest"
"$python" "$(dirname "$0")/invalid_utf8.py" "$port" "$my" "$rd" "$rest" || fail "refusals"
# Nothing refused reached the log either.
kill -KILL "$LAST_PID"
wait "$LAST_PID" 2>/dev/null || true
start_server bad
[[ $(run_psql "$port" admin s3cret disable -tAc "SELECT string_agg(t, ',' ORDER BY t) FROM words") == "fine,ok" ]] ||
    fail "rows after restart"
echo "ok"
