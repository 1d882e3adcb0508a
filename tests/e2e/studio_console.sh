# The Studio console with curl: access control, login and sessions, the SQL console's JSON, gzip
# replies read back by gzip -d, request limits, 404s, a slow browser never stalling the engine, and
# requests from another page refused.
source "$(dirname "$0")/lib.sh"
command -v curl >/dev/null || { echo "curl not installed"; exit 77; }

start_studio studio s3cret-pw
port=$PORT
studio=$STUDIO
url=http://127.0.0.1:$studio

# raw REQUEST: the whole reply to bytes sent on one connection ("" when it closes unanswered).
raw() {
    python3 - "$studio" "$1" <<'PY'
import socket, sys
s = socket.create_connection(('127.0.0.1', int(sys.argv[1])))
s.sendall(sys.argv[2].encode().decode('unicode_escape').encode('latin-1'))
s.shutdown(socket.SHUT_WR)
out = b''
try:
    while chunk := s.recv(65536):
        out += chunk
except ConnectionResetError:
    pass
sys.stdout.write(out.decode('latin-1'))
PY
}
auth_required='{"error":"Authentication required. Log in at /login or set X-Admin-Key header."}'
not_found='{"error":"Not found"}'

# Without credentials: 401 under /api/, a redirect elsewhere, open targets served.
out=$(curl -s -i "$url/api/health")
[[ $out == 'HTTP/1.1 401 Unauthorized'* && $out == *"$auth_required" ]] || fail "401: $out"
out=$(curl -s -i "$url/")
[[ $out == 'HTTP/1.1 302 Found'*'Location: /login'* ]] || fail "redirect: $out"
[[ $(curl -s -o /dev/null -w '%{http_code}' "$url/favicon.ico") == 204 ]] || fail favicon
curl -s "$url/login" | grep -q '<title>VELTRA DB -- Login</title>' || fail "login page"
out=$(curl -s -i -X OPTIONS "$url/api/sql")
[[ $out == 'HTTP/1.1 401 Unauthorized'* ]] || fail "unauthenticated preflight: $out"

# Login: an HttpOnly, SameSite=Strict cookie holding 32 random hex digits.
headers=$(curl -s -D - -o "$WORK/login.json" -H 'Content-Type: application/json' \
    -d '{"password":"s3cret-pw"}' "$url/api/login")
[[ $(cat "$WORK/login.json") == '{"ok":true,"message":"Login successful"}' ]] || fail "login body"
token=$(grep -o 'veltra_session=[0-9a-f]*' <<<"$headers" | cut -d= -f2)
[[ ${#token} == 32 ]] || fail "token: $headers"
# Over plain HTTP the cookie is not Secure (a browser would drop it for any name but localhost);
# a TLS proxy in front says so with X-Forwarded-Proto, and the cookie it hands on is Secure.
grep -q $'Set-Cookie: veltra_session='"$token"$'; Path=/; HttpOnly; SameSite=Strict\r$' \
    <<<"$headers" || fail "cookie attributes: $headers"
headers2=$(curl -s -D - -o /dev/null -H 'Content-Type: application/json' -H 'X-Forwarded-Proto: https' \
    -d '{"password":"s3cret-pw"}' "$url/api/login")
[[ $headers2 != *"$token"* ]] || fail "second login reused the token"
grep -q $'Set-Cookie: veltra_session=[0-9a-f]*; Path=/; HttpOnly; SameSite=Strict; Secure\r$' \
    <<<"$headers2" || fail "cookie behind a TLS proxy: $headers2"
cookie=(-H "Cookie: other=1; veltra_session=$token" -H "Content-Type: application/json")
key=(-H 'X-Admin-Key: s3cret-pw' -H 'Content-Type: application/json')

out=$(curl -s "${cookie[@]}" "$url/api/health")
[[ $out =~ ^\{\"status\":\"ok\",\"uptime_secs\":[0-9]+\}$ ]] || fail "health: $out"
expect 200 '{"version":"1.4a","engine":"VELTRA","build":"v1.4a-91FN"}' "${key[@]}" "$url/api/version"
expect 200 "{\"db_port\":$port,\"db_port_preferred\":15432,\"db_port_changed\":true,\"studio_port\":$studio,\"studio_port_preferred\":$studio,\"studio_port_changed\":false}" \
    "${key[@]}" "$url/api/ports"
out=$(curl -s "${key[@]}" "$url/api/system/info")
python3 -c "import json,sys; d=json.loads(sys.argv[1]); assert d['ok'] and d['data_dir']=='$WORK/studio-data', d" "$out" ||
    fail "system info: $out"
expect 200 '[]' "${key[@]}" "$url/api/stats/slow"

# Monitoring and the statistics history: figures from /proc, df and the engine, fresh each call.
out=$(curl -s "${key[@]}" "$url/api/qoreye/metrics")
python3 -c "
import json, sys
d = json.loads(sys.argv[1])
assert list(d) == ['cpu_percent','mem_total_mb','mem_used_mb','disk_total_gb','disk_used_gb','tables','total_rows','databases','server_version'], d
assert d['mem_total_mb'] > 0 and d['disk_total_gb'] > 0 and d['databases'] == 1, d" "$out" || fail "metrics: $out"
out=$(curl -s "${key[@]}" "$url/api/qoreye/alerts")
[[ $out == *'"rules":[{"name":"CPU > 90%","threshold":90},'* ]] || fail "alerts: $out"
# Well past the 100 ms threshold even in an optimised build on a fast machine.
slow='SELECT sum(mod(a*b,7)) FROM generate_series(1,800) a, generate_series(1,800) b'
run_psql "$port" any s3cret-pw disable -c "$slow" >/dev/null
out=$(curl -s "${key[@]}" "$url/api/qoreye/slow-queries")
[[ $out == "{\"slow_queries\":[{\"sql\":\"$slow\",\"duration_ms\":"*'"threshold_ms":100,"count":1}' ]] ||
    fail "slow queries: $out"
# The statement history lists it too, once the engine keeps one (V$SQL); until then both
# history routes answer an empty list.
out=$(curl -s "${key[@]}" "$url/api/stats/slow")
top=$(curl -s "${key[@]}" "$url/api/stats/top-queries")
if run_psql "$port" any s3cret-pw disable -c 'SELECT count(*) FROM v$sql' >/dev/null 2>&1; then
    [[ $out == *"\"sql\":\"$slow\",\"executions\":1,"* ]] || fail "stats slow: $out"
    [[ $top == *"\"sql\":\"$slow\","* ]] || fail "top queries: $top"
else
    [[ $out == '[]' && $top == '[]' ]] || fail "history without V\$SQL: $out $top"
fi
# psql has gone; the server drops its session as soon as it sees the socket close.
no_connections() {
    [[ $(curl -s "${key[@]}" "$url/api/qoreye/connections") == '{"connections":[],"active_count":0}' ]]
}
retry_until "psql's session still listed" no_connections
# The sampler adds a point a second.
history_point() {
    [[ $(curl -s "${key[@]}" "$url/api/stats/history") =~ ^\{\"points\":\[\{\"t\":[0-9]+,\"q\":[0-9]+,\"i\":[0-9]+,\"s\":[0-9]+,\"u\":[0-9]+,\"d\":[0-9]+,\"tc\":[0-9]+,\"ms\":[0-9]+,\"runs\":[0-9]+\} ]]
}
retry_until "no point in the history" history_point

# The SQL console: statements in order under one lock hold, stopping at the first failure.
sql() { curl -s "${cookie[@]}" -H 'Content-Type: application/json' -d "$1" "$url/api/sql"; }
out=$(sql '{"sql":"CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO items VALUES (1, '\''a;b'\''), (2, NULL), (3, '\''NULL'\'')"}')
[[ $out =~ ^\{\"ok\":true,\"message\":\"INSERT\ 0\ 3\",\"elapsed_ms\":[0-9]+\.[0-9][0-9],\"rows_affected\":3,\"is_query\":false,\"columns\":\[\],\"rows\":\[\], ]] ||
    fail "insert: $out"
out=$(sql '{"sql":"SELECT 1; SELECT id, name FROM items ORDER BY id"}')
[[ $out == *'"is_query":true,"columns":[{"name":"id","type_oid":23},{"name":"name","type_oid":25}],"rows":[["1","a;b"],["2",null],["3","NULL"]],"statements":'* ]] ||
    fail "select: $out"
out=$(sql '{"sql":"CREATE TABLE first_t (x INTEGER); SELECT * FROM no_such_table; CREATE TABLE never_t (x INTEGER)"}')
[[ $out == '{"ok":false,"message":"'*no_such_table* ]] || fail "failure: $out"
[[ $(run_psql "$port" any s3cret-pw disable -tAc "SELECT count(*) FROM pg_tables WHERE tablename IN ('first_t', 'never_t')") == 1 ]] ||
    fail "statements after the failure ran"
out=$(sql '{"sql":" ; ; "}')
[[ $out == '{"ok":true,"message":"EMPTY",'* ]] || fail "empty: $out"
expect 400 "{\"error\":\"Missing 'sql' field\"}" "${cookie[@]}" -d '{"sql":""}' "$url/api/sql"
expect 400 "{\"error\":\"Missing 'sql' field\"}" "${cookie[@]}" -d '{"query":"SELECT 1"}' "$url/api/sql"
# A transaction a request leaves open ends with it; the next request is not blocked by it.
sql '{"sql":"BEGIN; INSERT INTO items VALUES (9, '\''x'\'')"}' >/dev/null
out=$(sql '{"sql":"SELECT count(*) FROM items"}')
[[ $out == *'"rows":[["3"]],'* ]] || fail "open transaction kept: $out"

# Only the console's own page changes anything: a request naming another origin (another site,
# another port of this machine, a sandboxed page) or sending a body that is not JSON (the form
# post and simple fetch a foreign page can send) is refused with 403, its statement not run.
evil='{"sql":"CREATE TABLE evil_t (a int)"}'
session=(-H "Cookie: veltra_session=$token")
forbidden() {
    local out
    out=$(curl -s -i "${session[@]}" "$@" -d "$evil" "$url/api/sql")
    [[ $out == 'HTTP/1.1 403 Forbidden'*'{"ok":false,"error":"Forbidden: '* ]] || fail "not refused ($*): $out"
    [[ $out != *Access-Control-Allow-Origin* ]] || fail "a refusal names an origin: $out"
}
forbidden -H 'Content-Type: application/json' -H 'Origin: http://evil.example'
forbidden -H 'Content-Type: application/json' -H 'Origin: http://localhost:9'
forbidden -H 'Content-Type: application/json' -H "Origin: http://localhost:$studio.evil.example"
forbidden -H 'Content-Type: application/json' -H 'Origin: null'
forbidden -H 'Content-Type: application/json' -H 'Referer: http://127.0.0.1:9/page.html'
forbidden -H 'Content-Type: text/plain'
forbidden -H 'Content-Type: application/x-www-form-urlencoded'
forbidden -H 'Content-Type: multipart/form-data; boundary=x'
# An X-Admin-Key from another page is refused before it is checked (no failure counted).
out=$(curl -s -i -H 'X-Admin-Key: wrong' -H 'Origin: http://evil.example' -H 'Content-Type: application/json' \
    -d "$evil" "$url/api/sql")
[[ $out == 'HTTP/1.1 403 Forbidden'* ]] || fail "foreign key request: $out"
for own in "http://localhost:$studio" "http://127.0.0.1:$studio" "http://127.0.0.1:$studio/"; do
    out=$(curl -s "${cookie[@]}" -H "Origin: $own" -H "Referer: $own" -d '{"sql":"SELECT 1"}' "$url/api/sql")
    [[ $out == '{"ok":true,'* ]] || fail "own origin $own refused: $out"
done
out=$(curl -s "${session[@]}" -H 'Content-Type: Application/JSON; charset=utf-8' -d '{"sql":"SELECT 1"}' "$url/api/sql")
[[ $out == '{"ok":true,'* ]] || fail "JSON with a charset refused: $out"
[[ $(run_psql "$port" any s3cret-pw disable -tAc "SELECT count(*) FROM pg_tables WHERE tablename = 'evil_t'") == 0 ]] ||
    fail "a refused request created its table"
# Reads stay open to any page's GET, which cannot read the reply (no CORS header).
out=$(curl -s -i "${cookie[@]}" -H 'Origin: http://evil.example' "$url/api/health")
[[ $out == 'HTTP/1.1 200 OK'* && $out != *Access-Control-Allow-Origin* ]] || fail "GET with an origin: $out"

# Bytes that are not UTF-8 are refused as the PostgreSQL door refuses them (22021), nothing kept.
printf '{"sql":"INSERT INTO items VALUES (77, \x27a\xff\x27)"}' >"$WORK/bad.json"
expect 400 '{"ok":false,"error":"invalid byte sequence for encoding \"UTF8\": 0xff","sqlstate":"22021"}' \
    "${cookie[@]}" --data-binary @"$WORK/bad.json" "$url/api/sql"
# A JSON escape may spell a zero byte, which no text holds.
printf '{"sql":"INSERT INTO items VALUES (77, \x27a\\u0000b\x27)"}' >"$WORK/nul.json"
expect 400 '{"ok":false,"error":"invalid byte sequence for encoding \"UTF8\": 0x00","sqlstate":"22021"}' \
    "${cookie[@]}" --data-binary @"$WORK/nul.json" "$url/api/sql"
out=$(run_psql "$port" any s3cret-pw disable -tAc "SELECT count(*) FROM items WHERE id = 77")
[[ $out == 0 ]] || fail "an invalid UTF-8 row was stored: $out"

# Catalog listings, plans and sessions: a value from the request never adds SQL.
expect 200 '[]' "${key[@]}" "$url/api/views"
sql '{"sql":"CREATE VIEW item_names AS SELECT name FROM items"}' >/dev/null
expect 200 '["item_names"]' "${key[@]}" "$url/api/views"
out=$(curl -s "${key[@]}" -d '{"sql":"SELECT * FROM items WHERE id = 1"}' "$url/api/explain")
[[ $out == '{"plan":["'*'"]}' ]] || fail "explain: $out"
out=$(curl -s "${key[@]}" -d '{"sql":"SELECT 1; DROP TABLE items"}' "$url/api/explain")
[[ $out == '{"error":"EXPLAIN takes exactly one statement"}' ]] || fail "explain of two: $out"
expect 400 "{\"error\":\"Missing 'sql' field\"}" "${key[@]}" -d '{}' "$url/api/explain"
# A session number is digits: anything else runs nothing.
for sid in "1'; DROP TABLE items; --" "-1" "1 " "٣"; do
    expect 400 "{\"ok\":false,\"error\":\"Invalid 'sid' field\"}" "${key[@]}" \
        -d "{\"sid\":\"$sid\"}" "$url/api/sessions/kill"
done
out=$(curl -s "${key[@]}" -d '{"sid":"424242"}' "$url/api/sessions/kill")
[[ $out == '{"ok":false,"sid":"424242","error":'* ]] || fail "kill of an unknown session: $out"
expect 400 "{\"ok\":false,\"error\":\"Missing 'sid' field\"}" "${key[@]}" -d '{}' "$url/api/sessions/kill"
out=$(sql '{"sql":"SELECT count(*) FROM items"}')
[[ $out == *'"rows":[["3"]],'* ]] || fail "items touched by a request value: $out"
out=$(curl -s "${key[@]}" "$url/api/sessions")
[[ $out == '{"ok":true,"sessions":['*']}' ]] || fail "sessions: $out"

# gzip: replies of 4,097 bytes or more, read back by the system's gzip; the page likewise.
sql '{"sql":"INSERT INTO items SELECT g, repeat('\''x'\'', 50) FROM generate_series(10, 400) g"}' >/dev/null
curl -s "${cookie[@]}" -H 'Accept-Encoding: gzip' -D "$WORK/gz.headers" -o "$WORK/big.gz" \
    -d '{"sql":"SELECT * FROM items ORDER BY id"}' "$url/api/sql"
grep -qi '^Content-Encoding: gzip' "$WORK/gz.headers" || fail "not compressed: $(cat "$WORK/gz.headers")"
gzip -dc "$WORK/big.gz" >"$WORK/big.json" || fail "gzip -d refused the reply"
python3 -c "import json; d=json.load(open('$WORK/big.json')); assert len(d['rows'])==394, len(d['rows'])" ||
    fail "decompressed reply"
plain=$(curl -s "${cookie[@]}" -d '{"sql":"SELECT * FROM items ORDER BY id"}' "$url/api/sql" | sed 's/"elapsed_ms":[0-9.]*,//')
[[ $(sed 's/"elapsed_ms":[0-9.]*,//' "$WORK/big.json") == "$plain" ]] || fail "gzip and plain replies differ"
curl -s "${cookie[@]}" -o "$WORK/page.html" "$url/index.html"
curl -s "${cookie[@]}" -H 'Accept-Encoding: deflate, GZIP' -o "$WORK/page.gz" "$url/"
curl -s "${cookie[@]}" -H 'Accept-Encoding: gzip' -o "$WORK/page2.gz" "$url/"
cmp -s "$WORK/page.gz" "$WORK/page2.gz" || fail "the compressed page changed"
gzip -dc "$WORK/page.gz" | cmp -s - "$WORK/page.html" || fail "the compressed page differs"
grep -q 'Studio 1.4.0' "$WORK/page.html" || fail "page content"

# Unknown routes, methods and targets with a query string: 404; the preflight names no origin.
expect 404 "$not_found" "${key[@]}" "$url/api/sql"
expect 404 "$not_found" "${key[@]}" -X PUT "$url/api/health"
expect 404 "$not_found" "${key[@]}" "$url/api/health?x=1"
expect 404 "$not_found" "${key[@]}" -X OPTIONS "$url/index.html"
out=$(curl -s -i "${key[@]}" -X OPTIONS "$url/api/sql")
[[ $out == 'HTTP/1.1 204 No Content'* && $out != *Access-Control-Allow-Origin* ]] || fail "preflight: $out"

# Request limits: a body at the limit is not read, a short body is empty, a one-word request
# line or one over 8 KiB gets no reply, and a trickled body is cut off.
json='Content-Type: application/json\r\n'
out=$(raw "POST /api/sql HTTP/1.1\r\nHost: localhost\r\nX-Admin-Key: s3cret-pw\r\n${json}Content-Length: 1000000\r\n\r\n{\"sql\":\"SELECT 1\"}")
[[ $out == 'HTTP/1.1 400 Bad Request'*"Missing 'sql' field"* ]] || fail "oversize body: $out"
head -c 2000000 /dev/zero | tr '\0' ' ' >"$WORK/big.body"
expect 400 "{\"error\":\"Missing 'sql' field\"}" "${key[@]}" --data-binary @"$WORK/big.body" "$url/api/sql"
expect 401 "$auth_required" -H 'Content-Type: application/json' --data-binary @"$WORK/big.body" "$url/api/sql"
out=$(raw "POST /api/sql HTTP/1.1\r\nHost: localhost\r\nX-Admin-Key: s3cret-pw\r\n${json}Content-Length: 100\r\n\r\n{\"sql\":\"SELECT 1\"}")
[[ $out == 'HTTP/1.1 400 Bad Request'* ]] || fail "short body: $out"
out=$(raw "POST /api/sql HTTP/1.1\r\nHost: localhost\r\nX-Admin-Key: s3cret-pw\r\n${json}Content-Length: abc\r\n\r\n")
[[ $out == 'HTTP/1.1 400 Bad Request'* ]] || fail "bad length: $out"
[[ -z $(raw 'GET\r\n\r\n') ]] || fail "one-word request line answered"
[[ -z $(raw "GET /$(printf 'a%.0s' {1..9000}) HTTP/1.1\r\n\r\n") ]] || fail "long request line answered"
# Host as the HTTP standard asks: HTTP/1.1 without it, with a blank before its colon, or with
# two of them is a bad request (400, nothing run); HTTP/1.0 without it is served.
for request in "GET /api/health HTTP/1.1\r\nX-Admin-Key: s3cret-pw\r\n\r\n" \
    "GET /api/health HTTP/1.1\r\nHost : localhost\r\nX-Admin-Key: s3cret-pw\r\n\r\n" \
    "GET /api/health HTTP/1.1\r\nHost: localhost\r\nHost: localhost\r\nX-Admin-Key: s3cret-pw\r\n\r\n" \
    "GET /api/health HTTP/1.1\r\nHost: evil.test\r\nHost: localhost\r\nX-Admin-Key: s3cret-pw\r\n\r\n"; do
    out=$(raw "$request")
    [[ $out == 'HTTP/1.1 400 Bad Request'*'"ok":false'*'Bad Request: '* ]] || fail "served: $request: $out"
done
body='{"sql":"CREATE TABLE no_host (a int)"}'
out=$(raw "POST /api/sql HTTP/1.1\r\nX-Admin-Key: s3cret-pw\r\n${json}Content-Length: ${#body}\r\n\r\n$body")
[[ $out == 'HTTP/1.1 400 Bad Request'* ]] || fail "a statement without Host: $out"
[[ $(PGPASSWORD=s3cret-pw psql -X -w "host=127.0.0.1 port=$port user=any dbname=kivdb sslmode=disable" \
    -tAc "SELECT count(*) FROM pg_tables WHERE tablename = 'no_host'") == 0 ]] || fail "a request without Host ran"
out=$(raw "GET /api/health HTTP/1.0\r\nX-Admin-Key: s3cret-pw\r\n\r\n")
[[ $out == 'HTTP/1.1 200 OK'* ]] || fail "HTTP/1.0 without Host: $out"
headers=$(for i in $(seq 1 150); do printf 'X-Filler-%d: y\\r\\n' "$i"; done)
out=$(raw "GET /api/health HTTP/1.1\r\nHost: localhost\r\n${headers}X-Admin-Key: s3cret-pw\r\n\r\n")
[[ $out == 'HTTP/1.1 401 Unauthorized'* ]] || fail "headers past the 100th were read: $out"

# A browser that does not read its reply never holds the engine: psql goes on meanwhile. The
# statement is quick to run but its 20 MB reply fills every buffer on the way: a slow statement
# would hold the engine past the lock timeout on a loaded machine while it ran.
python3 - "$studio" <<'PY' &
import socket, sys, time
s = socket.create_connection(('127.0.0.1', int(sys.argv[1])))
s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
body = b'{"sql":"SELECT id, repeat(\'x\', 50000) FROM items"}'
s.sendall(b'POST /api/sql HTTP/1.1\r\nHost: localhost\r\nX-Admin-Key: s3cret-pw\r\nContent-Type: application/json\r\n'
          b'Content-Length: %d\r\n\r\n' % len(body) + body)
time.sleep(60)
PY
stalled=$!
sleep 2
out=$(PGPASSWORD=s3cret-pw timeout 30 psql -X -w \
    "host=127.0.0.1 port=$port user=any dbname=kivdb sslmode=disable" -tAc 'SELECT count(*) FROM items') ||
    fail "the engine stalled behind a slow browser"
[[ $out == 394 ]] || fail "count beside a slow browser: $out"
kill "$stalled" 2>/dev/null || true

# Logout ends the session; the wrong password and a key with one more character are refused.
out=$(curl -s -i "${cookie[@]}" -X POST "$url/api/logout")
[[ $out == *'Set-Cookie: veltra_session=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0'*'{"ok":true,"message":"Logged out"}' ]] ||
    fail "logout: $out"
expect 401 "$auth_required" "${cookie[@]}" "$url/api/health"
expect 401 "$auth_required" -H 'X-Admin-Key: s3cret-pwx' "$url/api/health"
wait_for_line "$WORK/studio.err" "Auth failure #1 from 127.0.0.1"
sleep 1.2
# A wrong password, then at once the right one: the gate's delay answers with its own message.
out=$(curl -s -w ' %{http_code}\n' -H 'Content-Type: application/json' -d '{"password":"wrong"}' "$url/api/login" \
    --next -s -w ' %{http_code}\n' -H 'Content-Type: application/json' -d '{"password":"s3cret-pw"}' "$url/api/login")
[[ $out =~ ^'{"ok":false,"error":"Invalid password"} 401'$'\n''{"ok":false,"error":"too many failed attempts; retry in '[12]' s"} 429'$ ]] ||
    fail "wrong password, then the right one while delayed: $out"
if grep -q 's3cret-pw\|wrong' "$WORK/studio.out" "$WORK/studio.err"; then fail "a password was logged"; fi

# The console's writes are acknowledged on disk: they survive kill -9.
sleep 4
sql_key() { curl -s "${key[@]}" -d "$1" "$url/api/sql"; }
out=$(sql_key '{"sql":"CREATE TABLE durable (x INTEGER); INSERT INTO durable VALUES (42)"}')
[[ $out == '{"ok":true,"message":"INSERT 0 1"'* ]] || fail "durable insert: $out"
kill -KILL "$LAST_PID"
wait "$LAST_PID" 2>/dev/null || true
start_server studio
[[ $(run_psql "$port" any s3cret-pw disable -tAc 'SELECT x FROM durable') == 42 ]] || fail "lost after kill -9"
echo ok
