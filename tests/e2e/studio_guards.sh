# The console's guards by curl: every reply forbids framing; a Host naming another than a served
# name gets 421 before any route (the login included) and counts no failed password; Origin is
# checked against the served names, never the request's own Host; only a login counts toward the
# lockout (not a wrong current password in Change Password, nor the new password before the
# restart); a password change ends the sessions made before it and a lockout those of its
# address. Then the routes that take names and switches: quoted job and policy names, JSON
# booleans, a failed job run, and times as dates.
source "$(dirname "$0")/lib.sh"
start_studio guards 'guard-pw-1'
url="http://localhost:$STUDIO"
json=(-H 'Content-Type: application/json')

# status METHOD TARGET [curl args...]: the status code alone.
status() {
    local method=$1 target=$2
    shift 2
    curl -s -o /dev/null -w '%{http_code}' -X "$method" "$@" "$url$target"
}
login() { # login JAR PASSWORD [curl args...]: the login's status, its cookie kept in JAR
    local jar=$1 password=$2
    shift 2
    curl -s -o /dev/null -w '%{http_code}' -c "$jar" "${json[@]}" "$@" \
        -d "{\"password\":\"$password\"}" "$url/api/login"
}

# Framing is forbidden on every reply: a page, an API answer, a refusal.
for target in /login /api/health /nosuch; do
    headers=$(curl -s -D - -o /dev/null "$url$target")
    grep -q $'^X-Frame-Options: DENY\r$' <<<"$headers" || fail "$target: no X-Frame-Options: $headers"
    grep -q $'^Content-Security-Policy: frame-ancestors \'none\'\r$' <<<"$headers" ||
        fail "$target: no frame-ancestors: $headers"
done
headers=$(curl -s -D - -o /dev/null -H 'Host: evil.test' "$url/")
grep -q 'X-Frame-Options: DENY' <<<"$headers" || fail "the 421 can be framed: $headers"

# Another name gets 421 from every route, and six wrong passwords under it count for nothing.
for target in / /login /api/health /api/tables; do
    [[ $(status GET "$target" -H "Host: evil.test:$STUDIO") == 421 ]] || fail "GET $target under evil.test"
done
for i in 1 2 3 4 5 6; do
    [[ $(status POST /api/login -H "Host: evil.test:$STUDIO" -H "Origin: http://evil.test:$STUDIO" \
        "${json[@]}" -d "{\"password\":\"wrong-$i\"}") == 421 ]] || fail "login $i under evil.test"
done
[[ $(status GET /api/health -H "Host: evil.test:$STUDIO" -H 'X-Admin-Key: guard-pw-1') == 421 ]] ||
    fail "the right key under evil.test"
[[ $(login "$WORK/a.jar" guard-pw-1) == 200 ]] || fail "the right password was held back"
for host in "localhost:$STUDIO" "127.0.0.1:$STUDIO" "LOCALHOST"; do
    [[ $(status GET /api/health -H "X-Admin-Key: guard-pw-1" -H "Host: $host") == 200 ]] || fail "Host $host refused"
done

# The change guard: the console's own names with its port, never the request's own Host.
sql='{"sql":"CREATE TABLE framed (a int)"}'
[[ $(status POST /api/sql -b "$WORK/a.jar" "${json[@]}" -H "Origin: http://localhost:$STUDIO" -d '{"sql":"SELECT 1"}') == 200 ]] ||
    fail "the console's own origin refused"
[[ $(status POST /api/sql -b "$WORK/a.jar" "${json[@]}" -H "Origin: http://localhost:1" -d "$sql") == 403 ]] ||
    fail "another port's origin ran a statement"
[[ $(run_psql "$PORT" admin guard-pw-1 disable -Atc "SELECT count(*) FROM pg_tables WHERE tablename = 'framed'") == 0 ]] ||
    fail "a refused request created a table"

# A wrong current password in Change Password is no failed login, but the session cannot guess
# at full speed: after a wrong one it waits (1 s, then doubling), answered 429 even for the right
# password, so 300 quick tries are a few guesses.
change() { # change JAR OLD NEW: the status
    curl -s -o "$WORK/change.json" -w '%{http_code}' -b "$1" -c "$1" "${json[@]}" \
        -d "{\"old_password\":\"$2\",\"new_password\":\"$3\"}" "$url/api/change-password"
}
[[ $(change "$WORK/a.jar" nope guard-pw-2) == 401 ]] || fail "change with a wrong password: $(cat "$WORK/change.json")"
grep -q 'Current password is incorrect' "$WORK/change.json" || fail "wrong password: $(cat "$WORK/change.json")"
[[ $(change "$WORK/a.jar" guard-pw-1 guard-pw-2) == 429 ]] || fail "the session was not held back"
grep -q 'too many failed attempts; retry in 1 s' "$WORK/change.json" || fail "held back: $(cat "$WORK/change.json")"
# The k-th guess after the first is checked only once 1 + 2 + ... + 2^(k-1) = 2^k - 1 seconds have
# passed, so how many may be checked follows from how long the tries took (a loaded machine
# sends them slower).
started=$SECONDS
codes=$(for _ in $(seq 1 300); do change "$WORK/a.jar" "guess-$RANDOM" guard-pw-2; echo; done)
elapsed=$((SECONDS - started + 1))
allowed=1
while (( (1 << allowed) - 1 <= elapsed )); do allowed=$((allowed + 1)); done
checked=$(grep -c 401 <<<"$codes" || true)
(( checked <= allowed )) || fail "$checked of 300 quick guesses were checked in $elapsed s"
[[ $(login "$WORK/b.jar" guard-pw-1) == 200 ]] || fail "held back after a wrong current password"
[[ $(status GET /api/health -b "$WORK/a.jar") == 200 ]] || fail "the guessing session ended"

# A password change ends the sessions made before it; the browser that made it gets a new one.
# (The guessing session waits still: another browser, d, makes the change.)
[[ $(login "$WORK/d.jar" guard-pw-1) == 200 ]] || fail "login d"
out=$(curl -s -b "$WORK/d.jar" -c "$WORK/d.jar" "${json[@]}" \
    -d '{"old_password":"guard-pw-1","new_password":"guard-pw-2"}' "$url/api/change-password")
[[ $out == *'"ok":true'* ]] || fail "password change: $out"
[[ $(status GET /api/health -b "$WORK/b.jar") == 401 ]] || fail "a session from before the change lives on"
[[ $(status GET /api/health -b "$WORK/a.jar") == 401 ]] || fail "the guessing session lives on"
[[ $(status GET /api/health -b "$WORK/d.jar") == 200 ]] || fail "the changing browser lost its session"
# The new password before the restart is answered as early, not counted.
out=$(curl -s "${json[@]}" -d '{"password":"guard-pw-2"}' "$url/api/login")
[[ $out == *'takes effect when the server restarts'* ]] || fail "the pending password: $out"
[[ $(login "$WORK/b.jar" guard-pw-1) == 200 ]] || fail "held back after the pending password"

# A lockout ends the sessions of the address it locks (127.0.0.2 here, so the test goes on).
[[ $(login "$WORK/c.jar" guard-pw-1 --interface 127.0.0.2) == 200 ]] || fail "login from 127.0.0.2"
locked=
for _ in $(seq 1 200); do
    out=$(curl -s --interface 127.0.0.2 "${json[@]}" -d '{"password":"wrong"}' "$url/api/login")
    [[ $out == *'locked out'* ]] && { locked=1; break; }
    [[ $out == *'retry in'* ]] && sleep 0.5
done
[[ -n $locked ]] || fail "127.0.0.2 was never locked out"
[[ $(status GET /api/health -b "$WORK/c.jar" --interface 127.0.0.2) == 401 ]] ||
    fail "a session of a locked-out address lives on"
[[ $(status GET /api/health -b "$WORK/b.jar") == 200 ]] || fail "another address's session ended"

# Job and policy names as SQL names; switches as JSON booleans.
key=(-H 'X-Admin-Key: guard-pw-1' "${json[@]}")
psql_do() { run_psql "$PORT" admin guard-pw-1 disable -Atc "$1"; }
psql_do 'CREATE SCHEDULED JOB "night run" REPEAT DAILY AS SELECT 1' >/dev/null
psql_do 'CREATE SCHEDULED JOB broken REPEAT DAILY AS SELECT * FROM nosuch' >/dev/null
psql_do 'CREATE AUDIT POLICY "p q" ACTIONS SELECT' >/dev/null
expect 200 '{"ok":true,"message":"RUN JOB night run — OK"}' "${key[@]}" -d '{"name":"night run"}' "$url/api/scheduler/jobs/run"
expect 200 '{"ok":false,"error":"RUN JOB broken — FAILED"}' "${key[@]}" -d '{"name":"broken"}' "$url/api/scheduler/jobs/run"
expect 200 '{"ok":true,"message":"JOB night run DISABLED","affected":0}' "${key[@]}" -d '{"name":"night run"}' "$url/api/scheduler/disable"
[[ $(psql_do "SELECT enabled FROM dba_scheduler_jobs WHERE job_name = 'night run'") == N ]] || fail "not disabled"
expect 200 '{"ok":true,"dropped":"night run"}' -X DELETE -H 'X-Admin-Key: guard-pw-1' "$url/api/scheduler/jobs/night%20run"
[[ $(psql_do "SELECT count(*) FROM dba_scheduler_jobs WHERE job_name = 'night run'") == 0 ]] || fail "not dropped"
expect 200 '{"ok":true,"message":"CREATE SCHEDULED JOB Night Shift"}' "${key[@]}" \
    -d '{"name":"Night Shift","interval":"DAILY","action":"SELECT 2"}' "$url/api/scheduler/jobs"
expect 200 '{"ok":true,"message":"DROP SCHEDULED JOB Night Shift"}' "${key[@]}" -d '{"name":"Night Shift"}' "$url/api/scheduler/jobs/drop"
policy() { psql_do "SELECT enabled FROM audit_policies WHERE policy_name = 'p q'"; }
for body in '{"name":"p q","enabled":false}:f' '{"name":"p q","enabled":true}:t' \
            '{"name":"p q","enabled":"false"}:f' '{"name":"p q"}:t'; do
    out=$(curl -s "${key[@]}" -d "${body%:*}" "$url/api/audit/policies/toggle")
    [[ $out == *'"ok":true'* ]] || fail "toggle ${body%:*}: $out"
    [[ $(policy) == "${body##*:}" ]] || fail "toggle ${body%:*} left the policy $(policy)"
done
expect 400 '{"ok":false,"error":"'"'"'enabled'"'"' must be true or false"}' "${key[@]}" \
    -d '{"name":"p q","enabled":"maybe"}' "$url/api/audit/policies/toggle"
out=$(curl -s "${key[@]}" -d '{"name":"p q"}' "$url/api/audit/policies/drop")
[[ $out == *'"ok":true'* ]] || fail "drop \"p q\": $out"

# Times as dates: a session's logon time on the Sessions feature screen.
out=$(curl -s -H 'X-Admin-Key: guard-pw-1' "$url/api/broker/sessions")
[[ $out =~ \"[0-9]{4}-[0-9]{2}-[0-9]{2}\ [0-9]{2}:[0-9]{2}:[0-9]{2}\ UTC\" ]] || fail "no dated logon time: $out"
[[ ! $out =~ \"1[0-9]{9}\" ]] || fail "an epoch number shown: $out"

# A console bound to 0.0.0.0 serves the machine's own addresses, as "*" does; a studio_hosts
# name signs in over plain HTTP (the cookie is not Secure) unless the configuration asks for
# Secure, as it does behind a TLS proxy that does not say so.
for secure in false true; do
    port2=$(free_port)
    write_config "every-$secure" "$port2" 'admin_password = "guard-pw-1"' '[server]' \
        'studio_bind = 0.0.0.0' 'studio_hosts = db.example.com' "studio_secure_cookie = $secure"
    start_server "every-$secure"
    wait_for_line "$WORK/every-$secure.out" '\[STUDIO\] Listening on http://localhost:'
    studio2=$(grep -o 'Listening on http://localhost:[0-9]*' "$WORK/every-$secure.out" | grep -o '[0-9]*$')
    for address in $(hostname -I 2>/dev/null | tr ' ' '\n' | grep -E '^[0-9.]+$'); do
        [[ $(curl -s -o /dev/null -w '%{http_code}' -H "Host: $address:$studio2" -H 'X-Admin-Key: guard-pw-1' \
            "http://127.0.0.1:$studio2/api/health") == 200 ]] || fail "0.0.0.0 refused Host $address"
    done
    headers=$(curl -s -D - -o /dev/null -H "Host: db.example.com:$studio2" "${json[@]}" \
        -d '{"password":"guard-pw-1"}' "http://127.0.0.1:$studio2/api/login")
    cookie=$(grep -i '^Set-Cookie: veltra_session=' <<<"$headers" | tr -d '\r')
    if [[ $secure == true ]]; then
        [[ $cookie == *'; Secure' ]] || fail "studio_secure_cookie = true: $cookie"
    else
        [[ -n $cookie && $cookie != *Secure* ]] || fail "a Secure cookie over plain HTTP: $headers"
    fi
done
echo ok
