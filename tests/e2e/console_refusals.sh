# The console's routes refuse what cannot be with a 400 naming the reason and change nothing:
# a restore point, node or in-memory mark that is not there, a node address that is no address,
# unknown audit actions, a job of two statements, a restore to a time that cannot be restored and
# the end of an unknown session. The settings give the ports the server listens on, and the
# counters one unit per statement from every door.
source "$(dirname "$0")/lib.sh"
command -v curl >/dev/null || { echo "curl not installed"; exit 77; }

# The preferred PostgreSQL port is taken: the server listens on the next free one.
taken=$(free_port)
python3 -c "import socket, time
s = socket.socket(); s.bind(('0.0.0.0', $taken)); s.listen(); time.sleep(600)" &
SERVER_PIDS+=($!)
disown $!
retry_until "the port holder did not bind" python3 -c "import socket
socket.create_connection(('127.0.0.1', $taken)).close()"
write_config refusals "$taken" 'admin_password = "refuse-pw"'
start_server refusals
wait_for_line "$WORK/refusals.out" '\[STUDIO\] Listening on http://localhost:'
studio=$(grep -o 'Listening on http://localhost:[0-9]*' "$WORK/refusals.out" | grep -o '[0-9]*$')
url=http://127.0.0.1:$studio
key=(-H 'X-Admin-Key: refuse-pw' -H 'Content-Type: application/json')
settings=$(curl -s "${key[@]}" "$url/api/settings")
port=$(python3 -c "import json, sys; print(json.loads(sys.argv[1])['pg_wire_port'])" "$settings")
[[ $port != "$taken" ]] || fail "settings name the taken port: $settings"
sql() { run_psql "$port" admin refuse-pw disable -XAtc "$1"; }
[[ $(sql "SELECT 1") == 1 ]] || fail "the settings' port $port is not the one listening"
python3 -c "import json, sys; d = json.loads(sys.argv[1]); assert d['studio_port'] == $studio, d" \
    "$settings" || fail "settings: $settings"

# post ROUTE BODY: the status and body of one console request.
post() { curl -s -w ' %{http_code}' "${key[@]}" -d "$2" "$url$1"; }
# refused ROUTE BODY PART: a 400 whose error holds PART.
refused() {
    local out
    out=$(post "$1" "$2")
    [[ $out == *'"ok":false'*"$3"*' 400' ]] || fail "$1 $2: $out"
}

sql "CREATE TABLE items (id int)" >/dev/null
refused /api/inmemory/disable '{"table":"items"}' 'not marked INMEMORY'
[[ $(post /api/inmemory/enable '{"table":"items"}') == *' 200' ]] || fail "enable"
[[ $(post /api/inmemory/disable '{"table":"items"}') == *' 200' ]] || fail "disable"
refused /api/inmemory/disable '{"table":"items"}' 'not marked INMEMORY'

nodes() { sql "SELECT string_agg(host || ':' || port, ',' ORDER BY node_id) FROM v\$cluster_members"; }
refused /api/cluster/add-node '{"host":"h9","port":"99999"}' "invalid node address 'h9:99999'"
refused /api/cluster/add-node '{"host":"h9","port":"0"}' "invalid node address 'h9:0'"
refused /api/cluster/add-node '{"host":"","port":"5432"}' 'Empty host'
refused /api/cluster/add-node '{"host":"h9'"'"':1","port":"5432"}' 'Invalid host'
[[ $(nodes) == "127.0.0.1:$port" ]] || fail "nodes after refusals: $(nodes)"
[[ $(post /api/cluster/add-node '{"host":"db-9.example","port":"6000"}') == *' 200' ]] || fail "add node"
[[ $(nodes) == "127.0.0.1:$port,db-9.example:6000" ]] || fail "nodes: $(nodes)"
refused /api/cluster/remove-node '{"node_id":"7"}' 'cluster node'
[[ $(post /api/cluster/remove-node '{"node_id":"1"}') == *' 200' ]] || fail "remove node"
[[ $(nodes) == "127.0.0.1:$port" ]] || fail "nodes after remove: $(nodes)"

refused /api/audit/policies '{"name":"p1","actions":"SELECT, BOGUS"}' "unknown audit action 'BOGUS'"
[[ $(curl -s "${key[@]}" "$url/api/audit/policies") == '{"ok":true,"policies":[]}' ]] ||
    fail "a refused policy was kept"
refused /api/audit/policies/drop '{"name":"p1"}' 'does not exist'

refused /api/scheduler/jobs \
    "{\"name\":\"two\",\"action\":\"INSERT INTO items VALUES (1); INSERT INTO items VALUES (2)\"}" \
    'one statement'
[[ $(curl -s "${key[@]}" "$url/api/scheduler/jobs") == '{"ok":true,"jobs":[]}' ]] || fail "a refused job was kept"

refused /api/sessions/kill '{"sid":"999999"}' 'session 999999 does not exist'
out=$(post /api/backup/pitr '{"target":"2026-01-01 00:00:00"}')
[[ $out == *'"ok":false'*' 400' ]] || fail "restore to time: $out"

# A restore point dropped through the SQL route: one that is not there is an error.
out=$(curl -s "${key[@]}" -d '{"sql":"DROP RESTORE POINT no_such_rp"}' "$url/api/sql")
[[ $out == '{"ok":false,"message":"restore point \"no_such_rp\" does not exist"'* ]] || fail "drop restore point: $out"

# The counters: one per statement from any door, whatever number of rows it touched.
sql "CREATE TABLE big (id int, v int)" >/dev/null
before=$(curl -s "${key[@]}" "$url/api/stats")
sql "INSERT INTO big SELECT g, g FROM generate_series(1, 1000) g" >/dev/null
sql "UPDATE big SET v = v + 1" >/dev/null
sql "DELETE FROM big WHERE id <= 501" >/dev/null
for _ in 1 2 3; do sql "SELECT count(*) FROM big" >/dev/null; done
out=$(curl -s "${key[@]}" -d '{"sql":"SELECT 1"}' "$url/api/sql")
[[ $out == '{"ok":true'* ]] || fail "SELECT through the console: $out"
after=$(curl -s "${key[@]}" "$url/api/stats")
python3 -c "import json, sys
b, a = json.loads(sys.argv[1]), json.loads(sys.argv[2])
grown = {k: a[k] - b[k] for k in a if k.startswith('total_')}
assert grown == {'total_queries': 7, 'total_inserts': 1, 'total_selects': 4, 'total_updates': 1,
                 'total_deletes': 1}, grown" "$before" "$after" || fail "counters: $before -> $after"
echo ok
