# A configuration file with comments, quotes, sections and an unknown key; the generated
# administrator password; port fallback; the allocator's huge-page setting taken on at start
# unless the environment chose; the background threads; and a graceful stop on SIGTERM.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
cat >"$WORK/main.conf" <<CONF
# QorkivDB test configuration
[server]
port = $port   # the PostgreSQL door
data_dir = '$WORK/main data'
max_connections = "7"
[security]
require_auth = TRUE
tls_dir = "$WORK/main-tls"
no_such_key = 1
[performance]
concurrency_engine = standard
[doors]
rest_port = 0
mysql_port = 0
redis_ports =
tns_ports =
mongo_ports =
tds_ports =
CONF
start_server main
grep -q "\[CONFIG\] Loaded: $WORK/main.conf" "$WORK/main.out" || fail "no Loaded line"
grep -q "\[CONFIG\] Warning: unknown setting 'security.no_such_key' — ignored" "$WORK/main.err" \
    || fail "no unknown-key warning"
grep -q "\[CONFIG\] port=$port, studio_port=8081, max_connections=7, data_dir=$WORK/main data" \
    "$WORK/main.out" || fail "settings line"
grep -q "\[CONCURRENCY\] Engine: Standard (Mutex serialization)$" "$WORK/main.out" || fail "engine"
# tunables: the allocator settings the running process started with.
tunables() { tr '\0' '\n' <"/proc/$1/environ" | sed -n 's/^GLIBC_TUNABLES=//p'; }
[[ $(tunables "$LAST_PID") == glibc.malloc.hugetlb=1 ]] || fail "huge-page heaps not asked for"

# No password configured: one is generated, shown once, and its verifier kept in the data
# directory (the first-run test follows it across restarts).
password=$(sed -n 's/^\[VELTRA\] Generated admin password: \(.*\)$/\1/p' "$WORK/main.err")
[[ $password =~ ^[ABCDEFGHJKLMNPQRSTUVWXYZabcdefghjkmnpqrstuvwxyz2-9]{12}$ ]] || fail "password '$password'"
file="$WORK/main data/.admin_password"
[[ $(stat -c %a "$file") == 600 ]] || fail "password file mode"
[[ $(stat -c %a "$WORK/main data") == 700 ]] || fail "data directory mode"
grep -q '^admin_password = "SCRAM-SHA-256\$' "$file" || fail "verifier line"
run_psql "$port" whoever "$password" require -c '\conninfo' >/dev/null || fail "login with generated password"

# A second server configured for the same port starts on the next free one.
write_config second "$port" 'admin_password = pw'
GLIBC_TUNABLES=glibc.malloc.hugetlb=0 start_server second
[[ $(tunables "$LAST_PID") == glibc.malloc.hugetlb=0 ]] || fail "the environment's choice was not kept"
grep -q "⚠ Port $port is occupied by: qorkivdb-server (PID " "$WORK/second.out" || fail "no occupied line"
next=$(sed -n 's/^\[QORDB\] Listening on port \([0-9]*\) .*/\1/p' "$WORK/second.out")
[[ -n $next && $next -gt $port ]] || fail "fallback port '$next'"
grep -q "NOTE: Default port $port was occupied." "$WORK/second.out" || fail "no NOTE block"
run_psql "$next" x pw disable -c '\conninfo' >/dev/null || fail "login on the fallback port"

# The background threads start-up leaves running, the replication placeholder among them (its
# name cut to the 15 bytes a thread name holds), which says once that it started.
raft_line='^\[RAFT\] Replication thread started (awaiting cluster config)$'
wait_for_line "$WORK/second.err" "$raft_line" "$LAST_PID"
threads=$(cat /proc/"$LAST_PID"/task/*/comm)
for name in signal-handler raft-replicatio studio-http; do
    grep -qx -- "$name" <<<"$threads" || fail "no thread $name: $threads"
done
[[ $(grep -c "$raft_line" "$WORK/second.err") == 1 ]] || fail "replication line printed more than once"

# SIGTERM: the server stops accepting, says so and exits with status 0.
kill -TERM "$LAST_PID"
status=0
wait "$LAST_PID" || status=$?
[[ $status == 0 ]] || fail "exit status $status after SIGTERM"
grep -q "\[SHUTDOWN\] Graceful shutdown..." "$WORK/second.err" || fail "no shutdown line"
echo "ok"
