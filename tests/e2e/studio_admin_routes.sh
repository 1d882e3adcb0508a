# The Studio console's administration routes with curl: users, roles and privileges, the
# password change, the audit trail, export and policies, the scheduler, backups, restore and
# checkpoint, the concurrency engine and the summaries; each with a refusal and a bad input.
source "$(dirname "$0")/lib.sh"
command -v curl >/dev/null || { echo "curl not installed"; exit 77; }

port=$(free_port)
write_config admin "$port" 'admin_password = "s3cret-pw"'
start_server admin
wait_for_line "$WORK/admin.out" '\[STUDIO\] Listening on http://localhost:'
studio=$(grep -o 'Listening on http://localhost:[0-9]*' "$WORK/admin.out" | grep -o '[0-9]*$')
url=http://127.0.0.1:$studio
key=(-H 'X-Admin-Key: s3cret-pw' -H 'Content-Type: application/json')
data=$WORK/admin-data
sql() { run_psql "$port" any s3cret-pw disable -qAt -c "$1"; }
# json_check BODY PYTHON-EXPRESSION: the body parses as JSON and the expression over d holds.
json_check() {
    python3 -c "import json,sys; d=json.loads(sys.argv[1]); assert ($2), d" "$1" || fail "json: $1"
}

# Every route is behind the access check: no key, no session.
for route in /api/users/list /api/audit /api/scheduler/jobs /api/backup/history /api/stats \
    /api/settings /api/concurrency; do
    [[ $(curl -s -o /dev/null -w '%{http_code}' "$url$route") == 401 ]] || fail "open: $route"
done

# Users and roles: pg_roles read by column name, one user's detail, grants and revokes.
sql "CREATE ROLE reader NOLOGIN; CREATE USER bob WITH PASSWORD 'pw-bob-123'; CREATE TABLE items (id INT)" >/dev/null
out=$(curl -s "${key[@]}" "$url/api/users/list")
json_check "$out" "d['ok'] and {u['name']: u['type'] for u in d['users']}.get('reader') == 'Role' and
    {u['name']: u['type'] for u in d['users']}.get('bob') == 'User' and
    all(u['status'] == 'OPEN' for u in d['users'])"
json_check "$(curl -s "${key[@]}" "$url/api/users")" "isinstance(d, list) and 'status' not in d[0] and 'type' in d[0]"
json_check "$(curl -s "${key[@]}" "$url/api/roles")" "sorted(d[0]) == ['can_login', 'name', 'superuser']"
# The path holds the user's name as the engine keeps it, percent-decoded and otherwise whole: a
# name with quotes in it is another name, never bob.
expect 404 '{"ok":false,"error":"User '"'"'\"bob\"'"'"' not found"}' "${key[@]}" "$url/api/users/%22bob%22/detail"
expect 404 '{"ok":false,"error":"User '"'"'nobody'"'"' not found"}' "${key[@]}" "$url/api/users/nobody/detail"
expect 404 '{"error":"Not found"}' "${key[@]}" "$url/api/users/detail"
out=$(curl -s "${key[@]}" -d '{"grants":[{"table":"items"},{"table":"items","priv":"SELECT"},{"table":"items; DROP TABLE items","priv":"SELECT"},{"table":"items","priv":"SELECT ON items TO bob; DROP TABLE items; --"},{"table":"items","priv":"EXECUTE"}],"revokes":[{"table":"items","priv":"SELECT"}]}' \
    "$url/api/users/bob/privileges")
json_check "$out" "d['applied'] == 2 and d['errors'] == 3 and
    [x['sql'] for x in d['details']][0::4] == ['GRANT SELECT ON \"items\" TO \"bob\"', 'REVOKE SELECT ON \"items\" FROM \"bob\"'] and
    [x['msg'] for x in d['details']][1:4] == ['No table is named items; DROP TABLE items: nothing changed'] +
        ['invalid privilege, table or user name'] * 2"
[[ $(sql "SELECT count(*) FROM items") == 0 ]] || fail "items dropped"
expect 200 '{"ok":true,"user":{"name":"bob","superuser":false,"can_login":true,"can_create_db":false,"can_create_role":false,"valid_until":""},"privileges":[]}' \
    "${key[@]}" "$url/api/users/bob/detail"
curl -s "${key[@]}" -d '{"grants":[{"table":"items","priv":"INSERT"}]}' "$url/api/users/bob/privileges" >/dev/null
expect 200 '{"ok":true,"user":{"name":"bob","superuser":false,"can_login":true,"can_create_db":false,"can_create_role":false,"valid_until":""},"privileges":[{"table":"items","privilege":"INSERT"}]}' \
    "${key[@]}" "$url/api/users/bob/detail"
expect 200 '{"ok":true,"applied":0,"errors":0,"details":[]}' "${key[@]}" -d '{}' "$url/api/users/bob/privileges"
out=$(curl -s -w ' %{http_code}' "${key[@]}" -d '{"grants":[{"table":"items","priv":"SELECT"}]}' \
    "$url/api/users/bob%3B/privileges")
[[ $out == '{"ok":false,"error":"User '"'"'bob;'"'"' not found"} 404' ]] || fail "bad user: $out"

# Names that need quoting are worked as themselves: "sales team" (a blank), o'k beside ok. Each
# detail shows that user; a grant lands on that user alone; a table that is not stored is
# refused unsent (and shown as a failure), as is a user that does not exist (404, never another
# user).
sql "CREATE USER \"sales team\"; CREATE USER \"o'k\"; CREATE USER ok" >/dev/null
json_check "$(curl -s "${key[@]}" "$url/api/users/sales%20team/detail")" "d['user']['name'] == 'sales team'"
json_check "$(curl -s "${key[@]}" "$url/api/users/o'k/detail")" "d['user']['name'] == \"o'k\""
json_check "$(curl -s "${key[@]}" "$url/api/users/o%27k/detail")" "d['user']['name'] == \"o'k\""
for user in 'sales%20team' "o'k"; do
    out=$(curl -s "${key[@]}" -d '{"grants":[{"table":"items","priv":"SELECT"},{"table":"no_such_table","priv":"SELECT"}]}' \
        "$url/api/users/$user/privileges")
    json_check "$out" "d['applied'] == 1 and d['errors'] == 1 and d['details'][0]['ok'] and
        not d['details'][1]['ok'] and d['details'][1]['msg'] == 'No table is named no_such_table: nothing changed'"
done
[[ $(sql "SELECT grantee FROM DBA_TAB_PRIVS WHERE table_name = 'items' AND privilege = 'SELECT' ORDER BY 1") == $'o\'k\nsales team' ]] ||
    fail "grants landed on: $(sql "SELECT grantee, table_name FROM DBA_TAB_PRIVS")"
json_check "$(curl -s "${key[@]}" "$url/api/users/ok/detail")" "d['user']['name'] == 'ok' and d['privileges'] == []"
json_check "$(curl -s "${key[@]}" "$url/api/users/sales%20team/detail")" "d['privileges'] == [{'table': 'items', 'privilege': 'SELECT'}]"
expect 404 '{"ok":false,"error":"User '"'"'sales'"'"' not found"}' "${key[@]}" \
    -d '{"grants":[{"table":"items","priv":"SELECT"}]}' "$url/api/users/sales/privileges"

# Password change: the current password is checked, the new one must have 8 bytes; the server's
# configuration file gets its SCRAM verifier (the next start logs in with it), and only its
# digest reaches the data directory's files; the running console keeps the old password.
printf '[security]\n  admin_password = "old"\nadmin_password_note\n' >"$data/kivdb.conf"
expect 400 '{"ok":false,"error":"New password must be at least 8 characters"}' "${key[@]}" \
    -d '{"old_password":"s3cret-pw","new_password":"7-bytes"}' "$url/api/change-password"
expect 200 '{"ok":true,"message":"Password changed. Restart the server for the new password to take effect."}' \
    "${key[@]}" -d '{"old_password":"s3cret-pw","new_password":"n\u00e9w-password"}' "$url/api/change-password"
digest=$(printf 'néw-password' | sha256sum | cut -d' ' -f1)
[[ $(cat "$data/kivdb.conf") == "[security]"$'\n'"admin_password_hash = $digest"$'\n'"admin_password_note" ]] ||
    fail "config rewrite: $(cat "$data/kivdb.conf")"
[[ $(cat "$data/.admin_password") == "admin_password_sha256 = $digest" ]] || fail "digest file"
[[ $(stat -c %a "$data/.admin_password") == 600 ]] || fail "digest file mode"
grep -q '^admin_password = "SCRAM-SHA-256\$4096:' "$WORK/admin.conf" || fail "no verifier in $(cat "$WORK/admin.conf")"
! grep -q 'néw-password\|s3cret-pw' "$WORK/admin.conf" || fail "a password in the configuration file"
[[ $(stat -c %a "$WORK/admin.conf") == 600 ]] || fail "configuration file mode"
expect 200 '{"version":"1.4a","engine":"VELTRA","build":"v1.4a-91FN"}' "${key[@]}" "$url/api/version"

# Audit: filters become quoted literals; the export's CSV carries its own headers; a policy
# name that is not a plain identifier is refused before any statement.
expect 200 '{"ok":true,"entries":[]}' "${key[@]}" "$url/api/audit?user=o'brien&limit=5"
out=$(curl -s -i "${key[@]}" "$url/api/audit/export?format=csv&user=bob")
[[ $out == 'HTTP/1.1 200 OK'*'Content-Disposition: attachment; filename="audit_export.csv"'* &&
   $out != *Access-Control-Allow-Origin* ]] || fail "csv export: $out"
expect 200 '{"ok":true,"count":0,"entries":[]}' "${key[@]}" "$url/api/audit/export?user=bob"
expect 200 '{"ok":true,"policies":[]}' "${key[@]}" "$url/api/audit/policies"
expect 404 '{"error":"Not found"}' "${key[@]}" "$url/api/audit/policies?x=1"
expect 400 '{"ok":false,"error":"Missing policy name"}' "${key[@]}" -d '{"actions":"SELECT"}' "$url/api/audit/policies"
out=$(curl -s -w ' %{http_code}' "${key[@]}" -d '{"name":"p1","actions":"SELECT; DROP TABLE items"}' "$url/api/audit/policies")
[[ $out == '{"ok":false,"error":"Invalid policy actions"} 400' ]] || fail "actions: $out"
# Names are SQL names, quoted when written into the statement: whatever they hold stays a name.
for name in 'p1 x' "p'1" '1;DROP'; do
    json_check "$(curl -s "${key[@]}" -d "{\"name\":\"$name\"}" "$url/api/audit/policies")" "d['ok']"
    json_check "$(curl -s "${key[@]}" -d "{\"name\":\"$name\"}" "$url/api/audit/policies/drop")" "d['ok']"
done
out=$(curl -s "${key[@]}" -d '{"name":"p1","actions":"SELECT, INSERT"}' "$url/api/audit/policies")
json_check "$out" "set(d) == {'ok', 'message'}"
out=$(curl -s -w ' %{http_code}' "${key[@]}" -d '{"name":"p1","enabled":"maybe"}' "$url/api/audit/policies/toggle")
[[ $out == *' 400' ]] || fail "toggle with no switch: $out"
# The engine's policies are listed as they stand: created off, switched on and off, dropped.
expect 200 '{"ok":true,"policies":[{"name":"p1","actions":["SELECT","INSERT"],"enabled":false}]}' \
    "${key[@]}" "$url/api/audit/policies"
for state in true false; do
    json_check "$(curl -s "${key[@]}" -d "{\"name\":\"p1\",\"enabled\":\"$state\"}" "$url/api/audit/policies/toggle")" "d['ok']"
    json_check "$(curl -s "${key[@]}" "$url/api/audit/policies")" "d['policies'][0]['enabled'] == json.loads('$state')"
done
json_check "$(curl -s "${key[@]}" -d '{"name":"p1"}' "$url/api/audit/policies/drop")" "set(d) == {'ok', 'message'}"
expect 200 '{"ok":true,"policies":[]}' "${key[@]}" "$url/api/audit/policies"

# Scheduler: names and intervals checked in order, the action's quotes doubled.
expect 200 '{"ok":true,"jobs":[]}' "${key[@]}" "$url/api/scheduler/jobs"
expect 200 '{"ok":true,"history":[]}' "${key[@]}" "$url/api/scheduler/history"
expect 400 '{"error":"Empty name"}' "${key[@]}" -d '{"name":""}' "$url/api/scheduler/jobs"
expect 400 '{"error":"Name too long (max 128 bytes)"}' "${key[@]}" -d "{\"name\":\"$(printf 'a%.0s' {1..129})\"}" "$url/api/scheduler/jobs"
expect 400 '{"error":"Invalid interval"}' "${key[@]}" -d '{"name":"nightly","interval":"1;DROP"}' "$url/api/scheduler/jobs"
# An interval the engine does not understand (a cron line) is refused, not kept as another.
expect 400 '{"ok":false,"error":"unrecognised job interval \"*/5 * * * *\": use HOURLY, DAILY, MINUTELY or EVERY MINUTE"}' \
    "${key[@]}" -d '{"name":"nightly","interval":"*/5 * * * *"}' "$url/api/scheduler/jobs"
expect 200 '{"ok":true,"jobs":[]}' "${key[@]}" "$url/api/scheduler/jobs"
job_body=$(cat <<'JSON'
{"name":"nightly","interval":"hourly","action":"SELECT 'it''s'"}
JSON
)
out=$(curl -s -w ' %{http_code}' "${key[@]}" -d "$job_body" "$url/api/scheduler/jobs")
[[ $out == '{"ok":true,"message":"CREATE SCHEDULED JOB nightly"} 200' ]] || fail "create job: $out"
# A job name is one job's: a second Create of it is refused (42710) and the first job kept whole.
expect 400 '{"ok":false,"error":"scheduled job \"nightly\" already exists"}' \
    "${key[@]}" -d '{"name": "nightly", "action": "SELECT 2"}' "$url/api/scheduler/jobs"
out=$(run_psql "$port" any s3cret-pw disable -v VERBOSITY=verbose -c "CREATE SCHEDULED JOB nightly REPEAT DAILY AS 'SELECT 3'" 2>&1) &&
    fail "duplicate job accepted: $out"
[[ $out == *'42710'* ]] || fail "duplicate job: $out"
expect 400 '{"ok":false,"error":"Missing '"'"'name'"'"' field"}' "${key[@]}" -d '{}' "$url/api/scheduler/jobs/run"
# Listed by column name, the action as it was given; run and drop are the engine's job
# statements, and a run leaves its row in the history.
json_check "$(curl -s "${key[@]}" "$url/api/scheduler/jobs")" "d['jobs'] == [{'name': 'nightly',
    'action': \"SELECT 'it''s'\", 'interval': 3600, 'enabled': 'Y'}]"
expect 200 '{"ok":true,"message":"RUN JOB nightly — OK"}' "${key[@]}" -d '{"name":"nightly"}' "$url/api/scheduler/jobs/run"
json_check "$(curl -s "${key[@]}" "$url/api/scheduler/history")" "len(d['history']) == 1 and
    d['history'][0]['job'] == 'nightly' and d['history'][0]['status'] == 'SUCCEEDED' and
    d['history'][0]['ts'] > 1700000000 and d['history'][0]['msg'] == 'SELECT 1'"
[[ -z $(sql "XA RECOVER") ]] || fail "a job's run listed as an XA branch: $(sql "XA RECOVER")"
expect 200 '{"ok":true,"message":"DROP SCHEDULED JOB nightly"}' "${key[@]}" -d '{"name":"nightly"}' "$url/api/scheduler/jobs/drop"
expect 200 '{"ok":true,"jobs":[]}' "${key[@]}" "$url/api/scheduler/jobs"
json_check "$(curl -s "${key[@]}" -d '{"name":"nightly"}' "$url/api/scheduler/jobs/drop")" "d['ok'] is False"
json_check "$(curl -s "${key[@]}" -d '{"name":"nightly"}' "$url/api/scheduler/jobs/run")" "d['ok'] is False"
expect 400 '{"error":"Empty name"}' "${key[@]}" -X DELETE "$url/api/scheduler/jobs/"
expect 200 '{"ok":true,"dropped":"ghost","note":"job did not exist"}' "${key[@]}" -X DELETE "$url/api/scheduler/jobs/ghost"
# Quoted job and policy names keep every character between their quotes, as other quoted names do.
sql "CREATE SCHEDULED JOB \"Night Run\" REPEAT HOURLY AS 'SELECT ''a b'''" >/dev/null
json_check "$(curl -s "${key[@]}" "$url/api/scheduler/jobs")" "d['jobs'] == [{'name': 'Night Run',
    'action': \"SELECT 'a b'\", 'interval': 3600, 'enabled': 'Y'}]"
sql 'RUN SCHEDULED JOB "Night Run"' >/dev/null || fail "run of a quoted job"
json_check "$(curl -s "${key[@]}" "$url/api/scheduler/history")" "any(h['job'] == 'Night Run' for h in d['history'])"
sql 'DROP SCHEDULED JOB "Night Run"' >/dev/null || fail "drop of a quoted job"
expect 200 '{"ok":true,"jobs":[]}' "${key[@]}" "$url/api/scheduler/jobs"
sql 'CREATE AUDIT POLICY "p q" ACTIONS SELECT' >/dev/null
out=$(run_psql "$port" any s3cret-pw disable -v VERBOSITY=verbose -c 'CREATE AUDIT POLICY "p q" ACTIONS DELETE' 2>&1) &&
    fail "duplicate policy accepted: $out"
[[ $out == *'42710'* ]] || fail "duplicate policy: $out"
[[ $(sql "SELECT policy_name FROM audit_policies WHERE policy_name = 'p q'") == 'p q' ]] ||
    fail "quoted policy name: $(sql 'SELECT * FROM audit_policies')"
sql 'DROP AUDIT POLICY "p q"' >/dev/null

# Sessions: a psql session held open, idle after a statement, is listed with no statement running;
# each row names the session's id, which ending it takes; the engine's refusal is passed on.
(echo 'SELECT 1;'; sleep 5) | PGPASSWORD=s3cret-pw psql -X -w \
    "host=127.0.0.1 port=$port user=alice dbname=kivdb sslmode=disable" -qAt -f - >/dev/null &
holder=$!
for _ in $(seq 100); do
    out=$(curl -s "${key[@]}" "$url/api/sessions")
    # Listed once its first statement has run, not only connected.
    [[ $out == *'"user":"alice","status":"idle","current_sql":"SELECT 1'* ]] && break
    sleep 0.1
done
json_check "$out" "d['ok'] and all(s['sid'].isdigit() for s in d['sessions']) and
    any(s['user'] == 'alice' and s['status'] == 'idle' and s['current_sql'].startswith('SELECT 1') and
        s['elapsed'].isdigit() for s in d['sessions'])"
alice=$(python3 -c "import json, sys
print([s['sid'] for s in json.loads(sys.argv[1])['sessions'] if s['user'] == 'alice'][0])" "$out")
json_check "$(curl -s "${key[@]}" -d '{"sid":"999999"}' "$url/api/sessions/kill")" \
    "d['ok'] is False and d['sid'] == '999999' and d['error'] == 'session 999999 does not exist'"
json_check "$(curl -s "${key[@]}" -d "{\"sid\":\"$alice\"}" "$url/api/sessions/kill")" \
    "d['ok'] is True and d['killed'] == '$alice'"
# The ended session closes at once, while its client still waits on its input.
for _ in $(seq 30); do
    out=$(curl -s "${key[@]}" "$url/api/sessions")
    [[ $out != *'"user":"alice"'* ]] && break
    sleep 0.1
done
[[ $out != *'"user":"alice"'* ]] || fail "the ended session is still listed: $out"
wait "$holder" || true
# Slow statements: one that computes per pair of a cross join is listed by the performance route.
slow='SELECT sum(mod(a*b,7)) FROM generate_series(1,800) a, generate_series(1,800) b'
sql "$slow" >/dev/null
json_check "$(curl -s "${key[@]}" "$url/api/performance")" "d['ok'] and any(q['sql'] == '$slow' and
    q['ms'] >= 100 and q['time'].isdigit() for q in d['slow_queries'])"
# Statements a second: the sampler's last seconds, counting what other clients run.
perf_rate() {
    sql "SELECT 1; SELECT 2; SELECT 3" >/dev/null
    curl -s "${key[@]}" "$url/api/performance" | python3 -c 'import json,sys; sys.exit(json.load(sys.stdin)["qps"] <= 0)'
}
retry_until "statements per second stay 0" perf_rate
# Latency is the average of the last seconds' statements, not of the server's life: a slow one
# raises it, and a while of quick ones alone brings it back down.
latency() { curl -s "${key[@]}" "$url/api/performance" | python3 -c 'import json,sys; print(json.load(sys.stdin)["avg_latency_ms"])'; }
slow_latency() { sql "$slow" >/dev/null; python3 -c "import sys; sys.exit(not $(latency) >= 5)"; }
retry_until "a slow statement left the latency below 5 ms" slow_latency
quick_latency() { sql 'SELECT 1' >/dev/null; python3 -c "import sys; sys.exit(not $(latency) < 5)"; }
retry_until "the latency stays a lifetime mean" quick_latency

# Backups: a snapshot written into the data directory's backups folder, listed by both routes,
# read back by RESTORE DATABASE and by the console's restore; two in one second are two files;
# restores name a file of that folder only.
sql "INSERT INTO items VALUES (1), (2)" >/dev/null
out=$(curl -s "${key[@]}" -X POST "$url/api/backup")
json_check "$out" "d['ok'] and d['message'] == 'Backup created' and d['bytes'] > 0 and
    d['path'].startswith('$data/backups/backup_') and d['path'].endswith('.kivbak')"
path=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["path"])' "$out")
name=$(basename "$path")
[[ $(stat -c %a "$data/backups") == 700 ]] || fail "backups folder mode"
[[ $(stat -c %a "$path") == 600 ]] || fail "backup file mode"
sql "INSERT INTO items VALUES (3)" >/dev/null
sql "RESTORE DATABASE FROM '$path'" >/dev/null || fail "RESTORE DATABASE of the console's backup"
[[ $(sql "SELECT count(*) FROM items") == 2 ]] || fail "rows after RESTORE DATABASE"
sql "INSERT INTO items VALUES (3)" >/dev/null
json_check "$(curl -s "${key[@]}" -d "{\"backup\":\"$name\"}" "$url/api/backup/restore")" "d['ok']"
[[ $(sql "SELECT count(*) FROM items") == 2 ]] || fail "rows after the console's restore"
rm "$path"
before=$(ls "$data/backups" | wc -l)
curl -s "${key[@]}" -X POST "$url/api/backup" -o "$WORK/b1.json" &
curl -s "${key[@]}" -X POST "$url/api/backup" -o "$WORK/b2.json"
wait $!
for i in 1 2 3; do curl -s "${key[@]}" -X POST "$url/api/backup" -o "$WORK/b$((i + 2)).json"; done
[[ $(ls "$data/backups" | wc -l) == $((before + 5)) ]] || fail "backups lost: $(ls "$data/backups")"
ls "$data/backups" | grep -q '^backup_.*_2\.kivbak$' || fail "no second backup of one second: $(ls "$data/backups")"
rm "$data/backups"/*
curl -s "${key[@]}" -X POST "$url/api/backup" >/dev/null
name=$(ls "$data/backups")
: >"$data/backups/zz_incr_1"
json_check "$(curl -s "${key[@]}" "$url/api/backup/list")" "sorted(d) == ['$name', 'zz_incr_1']"
out=$(curl -s "${key[@]}" "$url/api/backup/history")
json_check "$out" "[(b['name'], b['type']) for b in d['backups']] == [('zz_incr_1', 'Incremental'), ('$name', 'Full')] and
    d['backups'][1]['size'] > 0 and d['backups'][1]['modified'] > 0"
expect 400 '{"ok":false,"error":"Specify '"'"'backup'"'"' name or '"'"'pitr_target'"'"' timestamp"}' "${key[@]}" -d '{}' "$url/api/backup/restore"
expect 400 '{"ok":false,"error":"Invalid backup name"}' "${key[@]}" -d '{"backup":"../kivdb.conf"}' "$url/api/backup/restore"
expect 404 '{"ok":false,"error":"Backup '"'"'no_such.kivbak'"'"' not found"}' "${key[@]}" -d '{"backup":"no_such.kivbak"}' "$url/api/backup/restore"
out=$(curl -s -i "${key[@]}" -d '{"backup":"zz_incr_1","pitr_target":"1"}' "$url/api/backup/restore")
[[ $out == 'HTTP/1.1 500 Internal Server Error'*'"ok":false'*'RESTORE'* ]] || fail "restore refused: $out"
expect 400 '{"ok":false,"error":"Missing '"'"'target'"'"' timestamp"}' "${key[@]}" -d '{}' "$url/api/backup/pitr"
json_check "$(curl -s "${key[@]}" -d '{"target":"2026-01-01 00:00:00"}' "$url/api/backup/pitr")" "d['ok'] is False"
# A stray file in the log folder is no part of the log: the backup leaves it out, so it
# restores. The screen's list and the restore's answer name what a restore does not bring back.
: >"$data/wal/extra.log"
rm -f "$data/backups"/*
json_check "$(curl -s "${key[@]}" -X POST "$url/api/backup")" "d['ok']"
name=$(ls "$data/backups")
json_check "$(curl -s "${key[@]}" "$url/api/backup/history")" "d['not_restored'] == ['scheduled jobs and their run history',
    'queues and queue tables', 'data-pump jobs', 'replication processes', 'resource plans', 'restore points', 'XA branches']"
out=$(curl -s "${key[@]}" -d "{\"backup\":\"$name\"}" "$url/api/backup/restore")
json_check "$out" "d['ok'] and d['message'] == 'RESTORE DATABASE' and 'resource plans' in d['not_restored']"
rm -f "$data/wal/extra.log"
expect 200 '{"ok":true,"message":"Checkpoint complete"}' "${key[@]}" -X POST "$url/api/checkpoint"
[[ $(sql "SELECT count(*) FROM items") == 2 ]] || fail "rows after checkpoint"

# The concurrency engine: the running one reported, the next one written into the
# configuration file the server read.
json_check "$(curl -s "${key[@]}" "$url/api/concurrency")" "d['engine'] == 'zepharine' and d['status'] == 'active'"
expect 400 '{"ok":false,"error":"Invalid engine. Use: standard or zepharine"}' "${key[@]}" -d '{"engine":"Zepharine"}' "$url/api/concurrency"
expect 200 '{"ok":true,"engine":"standard","message":"Config updated. Restart server to apply.","restart_required":true}' \
    "${key[@]}" -d '{"engine":"standard"}' "$url/api/concurrency"
[[ $(tail -n 3 "$WORK/admin.conf") == $'\n[performance]\nconcurrency_engine = "standard"' ]] ||
    fail "config: $(cat "$WORK/admin.conf")"
json_check "$(curl -s "${key[@]}" "$url/api/concurrency")" "d['engine'] == 'zepharine'"

# Summaries: the current database's counters and the routine catalog.
sql "CREATE FUNCTION one() RETURNS INT AS \$\$ BEGIN RETURN 1; END; \$\$ LANGUAGE plpgsql" >/dev/null
sql "CREATE PROCEDURE nop() AS \$\$ BEGIN NULL; END; \$\$ LANGUAGE plpgsql" >/dev/null
# A materialized view's storage is no table: every count agrees with pg_tables.
sql "CREATE MATERIALIZED VIEW item_ids AS SELECT id FROM items" >/dev/null
[[ $(sql "SELECT count(*) FROM pg_tables") == 1 ]] || fail "pg_tables: $(sql "SELECT tablename FROM pg_tables")"
json_check "$(curl -s "${key[@]}" "$url/api/status")" "d['tables'] == 1"
json_check "$(curl -s "${key[@]}" "$url/api/system/info")" "d['table_count'] == 1"
json_check "$(curl -s "${key[@]}" "$url/api/qoreye/metrics")" "d['tables'] == 1"
out=$(curl -s "${key[@]}" "$url/api/stats")
json_check "$out" "list(d) == ['version','uptime_secs','table_count','total_queries','total_inserts','total_selects','total_updates','total_deletes'] and
    d['version'] == 'VELTRA 1.4.0' and d['table_count'] == 1 and d['total_inserts'] >= 1"
out=$(curl -s "${key[@]}" "$url/api/settings")
json_check "$out" "d['procedure_count'] == 2 and d['table_count'] == 1 and d['pg_wire_port'] == $port and d['studio_port'] == $studio and d['kernel_lines'] == 29589"

# Wrong passwords last. A wrong current password in Change Password is no failed login (its
# caller has signed in already): the right login goes straight on.
out=$(curl -s -w ' %{http_code}\n' "${key[@]}" -d '{"old_password":"nope","new_password":"long-enough"}' \
    "$url/api/change-password" --next -s -o /dev/null -w '%{http_code}\n' -H 'Content-Type: application/json' \
    -d '{"password":"s3cret-pw"}' "$url/api/login")
[[ $out == '{"ok":false,"error":"Current password is incorrect"} 401'$'\n''200' ]] ||
    fail "wrong current password, then the right login: $out"

# A wrong login is counted: after it the right password waits too.
json=(-H 'Content-Type: application/json')
out=$(curl -s -w ' %{http_code}\n' "${json[@]}" -d '{"password":"nope"}' "$url/api/login" --next -s \
    -w ' %{http_code}\n' "${json[@]}" -d '{"password":"s3cret-pw"}' "$url/api/login")
[[ $out == '{"ok":false,"error":"Invalid password"} 401'$'\n''{"ok":false,"error":"too many failed attempts; retry in '*' s"} 429' ]] ||
    fail "wrong login, then the delayed source: $out"

# The next start logs in with the changed password only.
kill -TERM "$LAST_PID"
wait "$LAST_PID" || true
start_server admin
run_psql "$port" any 'néw-password' disable -tAc 'SELECT 1' >/dev/null || fail "new password after restart"
! run_psql "$port" any s3cret-pw disable -tAc 'SELECT 1' 2>/dev/null || fail "old password after restart"

echo "studio admin routes ok"
