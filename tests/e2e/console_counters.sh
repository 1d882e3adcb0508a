# The console's statement counters count each statement once, by what it does, from every door:
# a read in any form (WITH ... SELECT, TABLE, VALUES, SHOW) as a SELECT, a WITH ... INSERT,
# UPDATE or DELETE as its change, and each statement of a string of several once.
source "$(dirname "$0")/lib.sh"
command -v curl >/dev/null || { echo "curl not installed"; exit 77; }

start_studio counters 'counters-pw'
url=http://127.0.0.1:$STUDIO
key=(-H 'X-Admin-Key: counters-pw' -H 'Content-Type: application/json')
sql() { run_psql "$PORT" admin counters-pw disable -XAtc "$1"; }
stats() { curl -s "${key[@]}" "$url/api/stats"; }
console() {
    local body
    body=$(python3 -c 'import json, sys; print(json.dumps({"sql": sys.argv[1]}))' "$1")
    [[ $(curl -s "${key[@]}" -d "$body" "$url/api/sql") == '{"ok":true'* ]] || fail "console: $1"
}
# grown BEFORE AFTER EXPECTED: the counters grew by exactly EXPECTED (total, selects, inserts,
# updates, deletes).
grown() {
    python3 -c "import json, sys
b, a = json.loads(sys.argv[1]), json.loads(sys.argv[2])
got = [a[k] - b[k] for k in ('total_queries', 'total_selects', 'total_inserts', 'total_updates', 'total_deletes')]
assert got == json.loads(sys.argv[3]), got" "$1" "$2" "$3" || fail "$4: $1 -> $2"
}

sql "CREATE TABLE t (id int PRIMARY KEY, v int)" >/dev/null
sql "INSERT INTO t VALUES (1, 1)" >/dev/null

# Reads in every form, one statement each, over psql and through the console.
for run in sql console; do
    before=$(stats)
    for statement in "WITH x AS (SELECT id FROM t) SELECT count(*) FROM x" "TABLE t" "VALUES (1), (2)" \
        "SHOW search_path" "(SELECT 1)" "/* note */ WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3) SELECT sum(i) FROM n" \
        "WITH \"insert\" AS (SELECT 'UPDATE t SET v = 0' AS s) SELECT s FROM \"insert\""; do
        $run "$statement" >/dev/null
    done
    grown "$before" "$(stats)" '[7, 7, 0, 0, 0]' "reads through $run"
done

# Changes led by WITH count as the change they make; a query string of several statements counts
# each of them once.
for run in sql console; do
    base=$([[ $run == sql ]] && echo 10 || echo 20)
    before=$(stats)
    $run "WITH n AS (SELECT $base AS id) INSERT INTO t SELECT id, 0 FROM n" >/dev/null
    $run "WITH n AS (SELECT $base AS id) UPDATE t SET v = 5 WHERE id IN (SELECT id FROM n)" >/dev/null
    $run "WITH n AS (SELECT $base AS id) DELETE FROM t WHERE id IN (SELECT id FROM n)" >/dev/null
    $run "SELECT 1; INSERT INTO t VALUES ($base + 1, 0)" >/dev/null
    $run "INSERT INTO t VALUES ($base + 2, 0); UPDATE t SET v = 2 WHERE id = $base + 2; TABLE t; DELETE FROM t WHERE id = $base + 2" >/dev/null
    grown "$before" "$(stats)" '[9, 2, 3, 2, 2]' "changes through $run"
done
[[ $(sql "SELECT string_agg(id::text, ',' ORDER BY id) FROM t") == 1,11,21 ]] ||
    fail "rows: $(sql "SELECT id FROM t")"
echo ok
