# The REST door with curl: open routes, the key, statements and their JSON, malformed requests,
# and the lockout gate.
source "$(dirname "$0")/lib.sh"
command -v curl >/dev/null || { echo "curl not installed"; exit 77; }

port=$(free_port)
rest=$(free_port)
write_config rest "$port" 'admin_password = "s3cret"' '[doors]' "rest_port = $rest"
start_server rest
wait_for_line "$WORK/rest.out" "\[REST\] Listening on port $rest"
url=http://127.0.0.1:$rest

unauthorized='{"ok":false,"error":"unauthorized — set X-Api-Key header"}'
notfound='{"ok":false,"error":"not found — try GET /health or POST /sql"}'

expect 200 '{"ok":true,"engine":"veltra-kivdb","version":"1.4.0h","protocol":"REST","wire":7}' "$url/health"
expect 200 '{"ok":true,"engine":"VeltraDB","version":"1.4.0h","vendor":"Qor"}' "$url/version/"
expect 401 "$unauthorized" "$url/health?x=1"
expect 404 "$notfound" -H 'X-Api-Key: s3cret' "$url/health?x=1"
expect 401 "$unauthorized" -X POST -d 'SELECT 1' "$url/sql"
expect 200 '{"ok":true,"message":"SELECT 1","rows_affected":0,"columns":["?column?"],"rows":[[1]]}' \
    -H 'X-Api-Key: s3cret' -d '{"sql":"SELECT 1"}' "$url/sql"
expect 200 '{"ok":true,"message":"SELECT 1","rows_affected":0,"columns":["?column?"],"rows":[[1]]}' \
    -H 'x-api-key: s3cret' -d 'SELECT 1' "$url/sql/"
expect 400 '{"ok":false,"error":"empty body — send SQL as plain text or {\"sql\":\"...\"}"}' \
    -H 'X-Api-Key: s3cret' -X POST "$url/sql"
expect 400 '{"ok":false,"error":"empty SQL"}' -H 'X-Api-Key: s3cret' -d '{"sql":"  "}' "$url/sql"
# JSON bodies are read strictly: escapes decoded (a surrogate pair is one character), the
# top-level "sql" member only, malformed JSON refused before anything runs.
expect 200 '{"ok":true,"message":"SELECT 1","rows_affected":0,"columns":["?column?"],"rows":[["é😀"]]}' \
    -H 'X-Api-Key: s3cret' -d '{"meta":{"sql":"DROP TABLE x"},"sql":"SELECT '"'"'\u00e9\ud83d\ude00'"'"'"}' "$url/sql"
expect 400 '{"ok":false,"error":"invalid JSON body: unpaired high surrogate at byte 9"}' \
    -H 'X-Api-Key: s3cret' -d '{"sql":"\ud83d"}' "$url/sql"

key=(-H 'X-Api-Key: s3cret')
# The first "sql" member wins; a body of two statements runs neither.
expect 200 '{"ok":true,"message":"SELECT 1","rows_affected":0,"columns":["?column?"],"rows":[[1]]}' \
    "${key[@]}" -d '{"sql":"SELECT 1","sql":"SELECT 2"}' "$url/sql"
expect 400 '{"ok":false,"error":"one statement per request"}' "${key[@]}" \
    -d 'CREATE TABLE two (id INTEGER); DROP TABLE cells' "$url/sql"
expect 400 '{"ok":false,"error":"one statement per request"}' "${key[@]}" \
    -d '{"sql":"SELECT 1; CREATE TABLE two (id INTEGER)"}' "$url/sql"
expect 200 '{"ok":true,"message":"CREATE TABLE","rows_affected":0}' "${key[@]}" \
    -d "CREATE TABLE cells (id INTEGER, a TEXT, b INTEGER, c TEXT, d TEXT, e TEXT, f TEXT, g TEXT, h TEXT)" "$url/sql"
expect 200 '{"ok":true,"message":"INSERT 0 1","rows_affected":1}' "${key[@]}" \
    -d "INSERT INTO cells VALUES (1, 'abc', NULL, '', '1e5', NULL, '-0.5', '007', 'NULL')" "$url/sql"
out=$(curl -s "${key[@]}" -d 'SELECT id, a, b, c, d, f, g, h FROM cells' "$url/sql")
[[ $out == *'"rows":[[1,"abc",null,"","1e5",-0.5,"007","NULL"]]}' ]] || fail "cells: $out"

# A failing statement: 422 with the engine's message.
out=$(curl -s -w ' %{http_code}' "${key[@]}" -d 'SELECT * FROM missing_table' "$url/sql")
[[ $out == '{"ok":false,"message":"'*missing_table*'","rows_affected":0} 422' ]] || fail "422: $out"

# The pre-flight: 201 bytes, no Access-Control-Allow-Origin on it or on any reply.
bytes=$(curl -s -i -X OPTIONS "$url/anything" | wc -c)
[[ $bytes == 201 ]] || fail "pre-flight is $bytes bytes"
if curl -s -i "$url/health" | grep -qi 'Access-Control-Allow-Origin'; then fail "ACAO sent"; fi

# A Content-Length over 16 MiB reads no body; a short body is incomplete, on any route.
expect 400 '{"ok":false,"error":"empty body — send SQL as plain text or {\"sql\":\"...\"}"}' \
    "${key[@]}" -H 'Content-Length: 16777217' -X POST "$url/sql"
out=$(printf 'GET /health HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc' |
    python3 -c "import socket,sys; s=socket.create_connection(('127.0.0.1',$rest)); s.sendall(sys.stdin.buffer.read()); s.shutdown(socket.SHUT_WR); print(s.recv(4096).decode())")
[[ $out == *'400 Bad Request'*'"incomplete body"'* ]] || fail "incomplete body: $out"

# A request line over 8 KiB closes without a reply.
out=$(python3 -c "
import socket; s=socket.create_connection(('127.0.0.1',$rest))
s.sendall(b'GET /' + b'a'*9000 + b' HTTP/1.1\r\n\r\n')
try: print(len(s.recv(4096)))
except ConnectionResetError: print(0)")
[[ $out == 0 ]] || fail "long request line answered: $out"

# A transaction opened over REST ends with its request: it never holds the engine.
curl -s "${key[@]}" -d 'BEGIN' "$url/sql" >/dev/null
expect 200 '{"ok":true,"message":"INSERT 0 1","rows_affected":1}' "${key[@]}" \
    -d "INSERT INTO cells (id) VALUES (2)" "$url/sql"
[[ $(run_psql "$port" any s3cret disable -tAc 'SELECT count(*) FROM cells') == 2 ]] || fail "psql count"

[[ $(run_psql "$port" any s3cret disable -tAc "SELECT count(*) FROM pg_tables WHERE tablename = 'two'") == 0 ]] ||
    fail "a refused body of two statements ran"

# Clients that trickle bytes are cut at the request deadline and cannot keep others out.
python3 "$(dirname "$0")/rest_slowloris.py" "$rest" s3cret || fail "slow clients"

# The gate: a wrong key is a failure, and the delayed source is refused even with the right key.
# Both requests come from one curl, so no loaded machine lets the one-second delay run out
# between them.
out=$(curl -s -w ' %{http_code}\n' -H 'X-Api-Key: wrong' -d 'SELECT 1' "$url/sql" \
    --next -s -w ' %{http_code}\n' "${key[@]}" -d 'SELECT 1' "$url/sql")
[[ $out == "$unauthorized 401"$'\n''{"ok":false,"error":"too many failed attempts; retry in 1 s"} 429' ]] ||
    fail "wrong key, then the delayed source: $out"
wait_for_line "$WORK/rest.err" "\[SEC-6\] Auth failure #1 from 127.0.0.1 — next attempt delayed 1000ms"
echo ok
