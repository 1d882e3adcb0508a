#!/usr/bin/env bash
# The start-up update check against loopback version endpoints: a newer version prints the box,
# the running one is up to date, a closed port is offline, and VELTRA_NO_UPDATE_CHECK or a
# missing host starts no check. (Hostile replies are the unit test's.)
source "$(dirname "$0")/lib.sh"

# serve_version NAME BODY: a loopback HTTP endpoint answering every request with BODY; prints
# its port once it listens.
serve_version() {
    local name=$1 body=$2
    python3 -u - "$body" >"$WORK/$name.port" <<'PY' &
import socket, sys
body = sys.argv[1].encode()
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(4)
print(s.getsockname()[1])
while True:
    c, _ = s.accept()
    c.recv(4096)
    c.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n" + body)
    c.close()
PY
    SERVER_PIDS+=($!)
    wait_for_line "$WORK/$name.port" "^[0-9]"
}

serve_version newer '{"latest":"1.5.0"}'
serve_version same '{"latest":"1.4.0"}'
closed=$(free_port)

# The servers start side by side: each check waits a few seconds before asking.
launch() {
    local name=$1
    "$SERVER_BIN" --config "$WORK/$name.conf" >"$WORK/$name.out" 2>"$WORK/$name.err" &
    SERVER_PIDS+=($!)
}
declare -A ENDPOINT=([newer]=$(cat "$WORK/newer.port") [same]=$(cat "$WORK/same.port")
                     [offline]=$closed [quiet]=$(cat "$WORK/newer.port"))
unset VELTRA_NO_UPDATE_CHECK
for name in newer same offline; do
    write_config "$name" "$(free_port)" "[update]" "host = 127.0.0.1" "port = ${ENDPOINT[$name]}"
    launch "$name"
done
write_config unset "$(free_port)"
launch unset
export VELTRA_NO_UPDATE_CHECK=
write_config quiet "$(free_port)" "[update]" "host = 127.0.0.1" "port = ${ENDPOINT[quiet]}"
launch quiet
for name in newer same offline unset quiet; do
    wait_for_line "$WORK/$name.out" "Ready for connections."
done

# log_line NAME: the one line of NAME's update log, once the check has written it.
log_line() {
    wait_for_line "$WORK/$1-data/.update_log" "status="
    [[ $(wc -l <"$WORK/$1-data/.update_log") == 1 ]] || fail "$1: more than one log line"
    cat "$WORK/$1-data/.update_log"
}

grep -q "status=update_available | detail=1.5.0$" <(log_line newer) || fail "newer: log"
grep -q "^\[UPDATE\]  New version available: v1.5.0$" "$WORK/newer.out" || fail "newer: box"
[[ $(stat -c %a "$WORK/newer-data/.update_log") == 600 ]] || fail "update log is not 0600"
grep -q "status=up_to_date | detail=1.4.0$" <(log_line same) || fail "same: log"
grep -q "You are running the latest version (v1.4.0)." "$WORK/same.err" || fail "same: console"
grep -q "status=offline | detail=Server not reachable$" <(log_line offline) || fail "offline: log"
grep -q "Update server not reachable (offline mode" "$WORK/offline.err" || fail "offline: console"

# The silent ones had as long as the others to ask.
[[ ! -e $WORK/quiet-data/.update_log && ! -e $WORK/unset-data/.update_log ]] ||
    fail "a check ran without being asked for"
! grep -q "UPDATE" "$WORK/quiet.out" "$WORK/quiet.err" || fail "VELTRA_NO_UPDATE_CHECK printed"
[[ $(grep -c "^\[UPDATE\]" "$WORK/unset.out") == 1 ]] || fail "no-host line"
echo "update check: ok"
