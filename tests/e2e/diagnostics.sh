# --diag: the report's checks and its exit status.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config diag "$port"

# A data directory that does not exist fails D1 and the exit status is 1.
status=0
"$SERVER_BIN" --config "$WORK/diag.conf" --diag >"$WORK/diag1.out" 2>&1 || status=$?
[[ $status == 1 ]] || fail "exit status $status with a missing data directory"
grep -q "❌ D1  Data directory MISSING: $WORK/diag-data" "$WORK/diag1.out" || fail "no D1 failure"
grep -q "PROBLEM(S) FOUND" "$WORK/diag1.out" || fail "no problem summary"
[[ ! -e $WORK/diag-data ]] || fail "the report created the data directory"

# An existing directory passes D1, shown in its canonical form; the exit status follows FAIL.
mkdir "$WORK/diag-data"
status=0
(cd "$WORK" && "$SERVER_BIN" --config diag.conf --data-dir=./diag-data/../diag-data --diagnostic) \
    >"$WORK/diag2.out" 2>&1 || status=$?
grep -q "✅ D1  Data directory EXISTS: $WORK/diag-data$" "$WORK/diag2.out" || fail "no D1 pass"
grep -q "D9  Port $port (PG wire) AVAILABLE" "$WORK/diag2.out" || fail "PG port not available"
fails=$(sed -n 's/.*RESULTS: [0-9]* PASS  \([0-9]*\) FAIL  0 WARN.*/\1/p' "$WORK/diag2.out")
[[ -n $fails ]] || fail "no RESULTS line"
if [[ $fails == 0 ]]; then
    [[ $status == 0 ]] && grep -q "ALL CHECKS PASSED" "$WORK/diag2.out" || fail "clean report"
else
    [[ $status == 1 ]] || fail "exit status $status with $fails failures"
fi

# A busy PostgreSQL port named on the command line is reported busy.
busy=$(free_port)
python3 -c 'import socket,sys,time; s=socket.socket(); s.bind(("0.0.0.0", int(sys.argv[1]))); s.listen(); print("up", flush=True); time.sleep(600)' "$busy" >"$WORK/holder.log" &
holder=$!
SERVER_PIDS+=("$holder")
wait_for_line "$WORK/holder.log" up
status=0
"$SERVER_BIN" --config "$WORK/diag.conf" --diag "--port=$busy" >"$WORK/diag3.out" 2>&1 || status=$?
[[ $status == 1 ]] || fail "exit status $status with a busy port"
grep -q "❌ D9  Port $busy (PG wire) BUSY: " "$WORK/diag3.out" || fail "busy port not reported"
echo "ok"
