# The console while another session holds a transaction open: every reading route answers at
# once (well inside the 30 s lock wait) from the last committed state, never the open change.
source "$(dirname "$0")/lib.sh"
command -v curl >/dev/null || { echo "curl not installed"; exit 77; }

start_studio open s3cret-pw
url=http://127.0.0.1:$STUDIO
key=(-H 'X-Admin-Key: s3cret-pw')
q() { run_psql "$PORT" any s3cret-pw disable -tA -c "$1"; }
q "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)" >/dev/null
q "INSERT INTO t VALUES (1, 'committed')" >/dev/null
# The support tickets' table exists before the transaction: making it is a write.
curl -s "${key[@]}" "$url/api/support/tickets" >/dev/null

# psql opens a transaction, writes, and keeps it open until told to end it.
mkfifo "$WORK/psql.in"
run_psql "$PORT" any s3cret-pw disable -q <"$WORK/psql.in" >"$WORK/psql.out" 2>&1 &
exec 3>"$WORK/psql.in"
echo "BEGIN; INSERT INTO t VALUES (2, 'open'); SELECT 'inside';" >&3
wait_for_line "$WORK/psql.out" inside

# get ROUTE: the body, or a failure when it took 10 s.
get() { curl -s --max-time 10 "${key[@]}" "$url$1" || fail "$1 waited for the transaction"; }
post() {
    curl -s --max-time 10 "${key[@]}" -H 'Content-Type: application/json' -d "$2" "$url$1" ||
        fail "$1 waited for the transaction"
}
out=$(post /api/sql '{"sql":"SELECT count(*) FROM t"}')
[[ $out == *'"rows":[["1"]]'* ]] || fail "the SQL console saw the open change: $out"
for route in /api/tables /api/forms /api/stats /api/status /api/settings /api/health \
    /api/stats/top-queries /api/stats/slow /api/qoreye/metrics /api/qoreye/connections \
    /api/users /api/audit /api/audit/policies /api/pdb/list /api/support/tickets \
    /api/reports /api/procedures /api/system/info /api/performance /api/sessions \
    /api/scheduler/jobs /api/backup/history; do
    out=$(get "$route")
    [[ -n $out ]] || fail "$route: empty reply"
done
out=$(get /api/tables)
[[ $out == *'"name":"t"'*'"row_count":1'* ]] || fail "tables saw the open change: $out"

echo "COMMIT; SELECT 'ended';" >&3
wait_for_line "$WORK/psql.out" ended
exec 3>&-
out=$(post /api/sql '{"sql":"SELECT count(*) FROM t"}')
[[ $out == *'"rows":[["2"]]'* ]] || fail "the committed change: $out"
echo ok
