# The Studio console's feature routes with curl: pg_dump, mysqldump and CSV text imported through
# the console and read back with psql, the package script, the schema browser and forms, saved
# reports, the feature commands and views, support tickets and offline updates. Each family is
# refused without a session and refuses a bad input.
source "$(dirname "$0")/lib.sh"
command -v curl >/dev/null || { echo "curl not installed"; exit 77; }

start_studio studio s3cret-pw
port=$PORT
studio=$STUDIO
url=http://127.0.0.1:$studio
data=$WORK/studio-data
key=(-H 'X-Admin-Key: s3cret-pw' -H 'Content-Type: application/json')
auth_required='{"error":"Authentication required. Log in at /login or set X-Admin-Key header."}'
q() { run_psql "$port" any s3cret-pw disable -tA -F '|' -c "$1"; }

# post PATH BODY: the reply body; get PATH likewise.
post() { curl -s "${key[@]}" -H 'Content-Type: application/json' --data-binary "$2" "$url$1"; }
get() { curl -s "${key[@]}" "$url$1"; }
# json FIELD=VALUE...: a JSON object of string fields; a value naming a file (an absolute
# path) stands for the file's text.
json() {
    python3 -c '
import json, sys
fields = (a.split("=", 1) for a in sys.argv[1:])
print(json.dumps({k: open(v).read() if v.startswith("/") else v for k, v in fields}))' "$@"
}
# check REPLY PYTHON-EXPRESSION: the reply parsed as d satisfies the expression.
check() {
    python3 -c "import json, sys; d = json.loads(sys.argv[1]); assert $2, d" "$1" || fail "$3: $1"
}

# Without credentials every family answers 401.
for route in "POST /api/migrate/parse" "POST /api/migrate/execute" "POST /api/installer/build" \
    "GET /api/tables" "GET /api/forms" "POST /api/forms" "GET /api/procedures" "GET /api/reports" \
    "POST /api/reports" "POST /api/pdb/open" "GET /api/pdb/list" "POST /api/support/ticket" \
    "GET /api/support/tickets" "GET /api/update/check" "POST /api/update/apply"; do
    expect 401 "$auth_required" -X "${route% *}" -H 'Content-Type: application/json' -d '{}' "$url${route#* }"
done

# An empty database: empty browser, forms, routines and reports.
expect 200 '{"tables":[],"foreign_keys":[]}' "${key[@]}" "$url/api/tables"
expect 200 '{"forms":[]}' "${key[@]}" "$url/api/forms"
expect 200 '{"procedures":[]}' "${key[@]}" "$url/api/procedures"
expect 200 '{"reports":[]}' "${key[@]}" "$url/api/reports"

# Import: a pg_dump with a sequence, a COPY block and a foreign key.
cat >"$WORK/pg.sql" <<'SQL'
--
-- PostgreSQL database dump
--
SET statement_timeout = 0;
SET client_encoding = 'UTF8';
CREATE TABLE public.authors (
    id integer NOT NULL,
    name character varying(80) NOT NULL
);
CREATE SEQUENCE public.authors_id_seq AS integer START WITH 1 INCREMENT BY 1 NO MINVALUE NO MAXVALUE CACHE 1;
CREATE TABLE public.books (
    id integer NOT NULL,
    author_id integer,
    title text,
    price numeric(8,2)
);
COPY public.authors (id, name) FROM stdin;
1	O'Brien
2	Ünïcødé
\.
COPY public.books (id, author_id, title, price) FROM stdin;
10	1	semi;colon	12.50
11	2	\N	0.99
\.
SELECT pg_catalog.setval('public.authors_id_seq', 2, true);
ALTER TABLE ONLY public.authors ADD CONSTRAINT authors_pkey PRIMARY KEY (id);
ALTER TABLE ONLY public.books ADD CONSTRAINT books_author_fk FOREIGN KEY (author_id) REFERENCES public.authors(id) ON DELETE CASCADE;
SQL
out=$(post /api/migrate/parse "$(json source=POSTGRESQL content="$WORK/pg.sql")")
check "$out" "d['ok'] and d['creates'] == 2 and d['inserts'] == 4 and d['data_rows'] == 4 and \
[t['name'] for t in d['tables']] == ['authors', 'books'] and list(d)[0:4] == ['ok','total_statements','data_rows','ignored']" "pg preview"
[[ $(q "SELECT count(*) FROM pg_tables WHERE tablename = 'authors'") == 0 ]] || fail "the preview ran"
out=$(post /api/migrate/execute "$(json source=pg content="$WORK/pg.sql")")
check "$out" "d['ok'] and d['failed'] == 0 and d['executed'] == d['total'] > 0" "pg execute"
[[ $(q "SELECT a.name, b.title, b.price FROM books b JOIN authors a ON a.id = b.author_id ORDER BY b.id") == \
    "O'Brien|semi;colon|12.50"$'\n'"Ünïcødé||0.99" ]] || fail "pg rows: $(q 'SELECT * FROM books')"
[[ $(q "SELECT nextval('authors_id_seq')") == 3 ]] || fail "pg sequence"

# A mysqldump with backquoted names, escapes and a multi-row INSERT.
cat >"$WORK/my.sql" <<'SQL'
-- MySQL dump 10.13
/*!40101 SET NAMES utf8mb4 */;
DROP TABLE IF EXISTS `gadgets`;
CREATE TABLE `gadgets` (
  `id` int(11) NOT NULL AUTO_INCREMENT,
  `label` varchar(40) DEFAULT NULL,
  `note` text,
  PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
LOCK TABLES `gadgets` WRITE;
INSERT INTO `gadgets` VALUES (1,'it\'s','line\none'),(2,'x\');DROP TABLE books;--',NULL);
UNLOCK TABLES;
SQL
out=$(post /api/migrate/execute "$(json source=MySQL content="$WORK/my.sql")")
check "$out" "d['ok'] and d['failed'] == 0" "mysql execute"
[[ $(q "SELECT id, label FROM gadgets ORDER BY id") == "1|it's"$'\n'"2|x');DROP TABLE books;--" ]] ||
    fail "mysql rows: $(q 'SELECT * FROM gadgets')"
[[ $(q "SELECT note FROM gadgets WHERE id = 1") == $'line\none' ]] || fail "mysql escapes"
[[ $(q "SELECT count(*) FROM books") == 2 ]] || fail "a dump value ran as SQL"

# CSV into a named table and into the default one.
printf 'Id,Full Name,Joined,Score\n1,"Smith, Jo",2024-01-15,1.5\n2,Lee,2024-02-01,2\n' >"$WORK/people.csv"
out=$(post /api/migrate/execute "$(json source=csv content="$WORK/people.csv" table_name=people)")
check "$out" "d == {'ok': True, 'total': 3, 'executed': 3, 'succeeded': 3, 'failed': 0, 'errors': []}" "csv"
[[ $(q "SELECT id, full_name, joined, score FROM people ORDER BY id") == \
    "1|Smith, Jo|2024-01-15|1.5"$'\n'"2|Lee|2024-02-01|2" ]] || fail "csv rows: $(q 'SELECT * FROM people')"
post /api/migrate/execute "$(json source=csv content="$WORK/people.csv")" >/dev/null
[[ $(q "SELECT count(*) FROM imported_data") == 2 ]] || fail "csv default table"
# The same dump again: existing tables count as created, the duplicate keys fail.
out=$(post /api/migrate/execute "$(json source=csv content="$WORK/people.csv" table_name=people)")
check "$out" "d['ok'] and d['succeeded'] == 1 and d['failed'] == 2 and d['errors'][0].startswith('[insert] people: ')" "csv again"

# Bad inputs: the content is looked at first, then the source.
expect 400 "{\"error\":\"Missing 'content' field\"}" "${key[@]}" -d '{"source":"oracle"}' "$url/api/migrate/parse"
expect 400 '{"error":"Invalid source. Use: postgresql, mysql, or csv"}' "${key[@]}" \
    -d '{"source":"oracle","content":"x"}' "$url/api/migrate/parse"
expect 400 '{"error":"Invalid source type"}' "${key[@]}" -d '{"source":"psql","content":"x"}' \
    "$url/api/migrate/execute"
grep -q '^\[MIGRATE-EXEC\] source=.psql. content_len=1 ' "$WORK/studio.err" || fail "import trace"

# The schema browser, forms and routines see the imported tables.
out=$(get /api/tables)
check "$out" "[t['name'] for t in d['tables']] == ['authors','books','gadgets','people','imported_data'] and \
[{k: v for k, v in f.items() if k != 'name'} for f in d['foreign_keys']] == [{'child_table':'books','child_columns':['author_id'],\
'parent_table':'authors','parent_columns':['id'],'on_delete':'CASCADE'}]" "tables"
expect 200 '{"ok":true,"form":{"table":"people","fields":[{"name":"id","type":"INTEGER","input_type":"text","nullable":false},{"name":"full_name","type":"TEXT","input_type":"text","nullable":true},{"name":"joined","type":"DATE","input_type":"date","nullable":true},{"name":"score","type":"NUMERIC","input_type":"number","nullable":true}]}}' \
    "${key[@]}" -d '{"table":"people"}' "$url/api/forms"
expect 404 '{"error":"Table People not found"}' "${key[@]}" -d '{"table":"People"}' "$url/api/forms"
expect 400 '{"error":"Missing table name"}' "${key[@]}" -d '{"table":""}' "$url/api/forms"
q "CREATE FUNCTION add_one(x INTEGER) RETURNS INTEGER AS \$\$ BEGIN RETURN x + 1; END; \$\$ LANGUAGE plpgsql" >/dev/null
out=$(get /api/procedures)
check "$out" "[(p['name'], p['is_function'], p['params']) for p in d['procedures']] == [('add_one', True, 1)] and 'RETURN x + 1' in d['procedures'][0]['source']" "procedures"

# Saved reports: one row per name, quotes intact, the table hidden from the forms.
post /api/reports '{"name":"Top O'"'"'Brien","query_sql":"SELECT 1","layout":"grid"}' >/dev/null
expect 200 '{"ok":true,"message":"Report saved"}' "${key[@]}" \
    -d '{"name":"Top O'"'"'Brien","query_sql":"SELECT title FROM books"}' "$url/api/reports"
expect 200 '{"reports":[{"name":"Top O'"'"'Brien","query_sql":"SELECT title FROM books","layout":"default"}]}' \
    "${key[@]}" "$url/api/reports"
expect 400 '{"error":"Missing name or query_sql"}' "${key[@]}" -d '{"name":"r"}' "$url/api/reports"
long=$(head -c 4097 /dev/zero | tr '\0' 'x')
expect 400 '{"ok":false,"error":"Value too long (max 4096 chars)"}' "${key[@]}" \
    -d "{\"name\":\"r2\",\"query_sql\":\"$long\"}" "$url/api/reports"
[[ $(q "SELECT count(*) FROM __kivdb_reports") == 1 ]] || fail "reports rows"
out=$(get /api/forms)
check "$out" "'__kivdb_reports' not in [f['table'] for f in d['forms']]" "forms hide the report table"

# The package script: a download that rebuilds the database on another server.
curl -s "${key[@]}" -D "$WORK/pkg.headers" -o "$WORK/pkg.sql" \
    -d '{"product_name":"My Shop App","include_seed_data":"true","include_procedures":"false"}' \
    "$url/api/installer/build"
grep -q '^Content-Disposition: attachment; filename="my_shop_app.kivpkg.sql"' "$WORK/pkg.headers" ||
    fail "package headers: $(cat "$WORK/pkg.headers")"
grep -q '^--  My Shop App — QorKivDB Application Package$' "$WORK/pkg.sql" || fail "package header"
grep -q "^--  Package complete: 5 tables, 0 procedures, 0 views, 10 data rows$" "$WORK/pkg.sql" ||
    fail "package footer: $(tail -3 "$WORK/pkg.sql")"
port2=$(free_port)
write_config copy "$port2" 'admin_password = "s3cret-pw"'
start_server copy
run_psql "$port2" any s3cret-pw disable -q -v ON_ERROR_STOP=1 -f "$WORK/pkg.sql" >/dev/null ||
    fail "the package script did not install"
[[ $(run_psql "$port2" any s3cret-pw disable -tA -c "SELECT label FROM gadgets ORDER BY id") == \
    "it's"$'\n'"x');DROP TABLE books;--" ]] || fail "package rows"

# Feature commands: fields pass their sanitisers, the engine's answer comes back.
out=$(post /api/graph/query '{"query":"SELECT count(*) FROM books"}')
[[ $out == '{"ok":false,"error":"Input validation failed: graph query must begin with MATCH"}' ]] ||
    fail "graph query: $out"
# A table name is the stored name as typed, or refused naming it before anything runs.
expect 400 '{"ok":false,"error":"No table is named books; DROP TABLE authors: nothing changed"}' \
    "${key[@]}" -d '{"table":"books; DROP TABLE authors"}' "$url/api/inmemory/enable"
# A field is read as JSON reads it: a number as well as a string, a missing one named.
out=$(post /api/cluster/add-node '{"host":"node1","port":5432}')
[[ $out != *'Input validation failed'* ]] || fail "a numeric port refused: $out"
expect 400 '{"ok":false,"error":"Input validation failed: Missing '"'"'port'"'"' field"}' "${key[@]}" \
    -d '{"host":"node1"}' "$url/api/cluster/add-node"
expect 400 '{"ok":false,"error":"Input validation failed: Missing '"'"'sid'"'"' field"}' "${key[@]}" \
    -d '{"sid": null}' "$url/api/broker/kill-session"
out=$(post /api/graph/query '{"query":"DROP TABLE books"}')
[[ $out == '{"ok":false,"error":"Input validation failed: graph query must begin with MATCH"}' ]] ||
    fail "graph query DROP: $out"
[[ $(q "SELECT count(*) FROM books") == 2 ]] || fail "the graph route dropped a table"
# Numbers are whole numbers or decimals, one sign first: anything else runs nothing.
for number in '1--' '1-2.3.' '--1' '1.2.3' '.' '-'; do
    expect 400 "{\"ok\":false,\"error\":\"Input validation failed: Invalid numeric value '$number'\"}" \
        "${key[@]}" -d "{\"from\":\"$number\",\"to\":\"2\"}" "$url/api/graph/shortest-path"
done
out=$(post /api/graph/shortest-path '{"from":"-1","to":"2.5"}')
[[ $out != *'Input validation failed'* ]] || fail "well-formed numbers refused: $out"
out=$(post /api/graph/query '{"query":"MATCH (a)-[e]->(b) ON GRAPH no_such_graph RETURN a.name"}')
[[ $out == '{"ok":false,'* ]] || fail "engine refusal: $out"
[[ $(q "SELECT count(*) FROM authors") == 2 ]] || fail "a command value ran as SQL"
# Feature views: one shape whatever the view answers.
out=$(get /api/pdb/list)
check "$out" "list(d) == ['ok','endpoint','columns','rows','total'] and d['ok'] and d['endpoint'] == '/api/pdb/list' and d['total'] == len(d['rows'])" "view"
expect 404 '{"error":"Not found"}' "${key[@]}" "$url/api/pdb/open"
# Queues: what Create makes is listed, and a queue made in it is listed with its table.
check "$(post /api/queues/create '{"name":"ui_queue"}')" "d['ok'] and d['message'] == 'QUEUE TABLE ui_queue CREATED'" "queue table"
[[ $(q "SELECT * FROM kiv_queue_tables") == ui_queue ]] || fail "queue tables: $(q "SELECT * FROM kiv_queue_tables")"
check "$(post /api/queues/create-queue '{"name":"orders_q","queue_table":"ui_queue"}')" "d['ok']" "queue"
check "$(post /api/queues/start '{"name":"orders_q"}')" "d['ok']" "queue start"
check "$(get /api/queues)" "d['rows'] == [['orders_q', 'ui_queue', 'RAW', 'true']]" "queue list"
# A statement the engine refuses comes back as a refusal, never as a success.
for route in /api/replication/create /api/datapump/export-table /api/queues/drop; do
    out=$(curl -s -w ' %{http_code}' "${key[@]}" -d '{"name":"r1","table":"books"}' "$url$route")
    [[ $out == '{"ok":false,"error":"Unsupported'*' 400' ]] || fail "$route: $out"
done
# Buttons naming what does not exist are refused with the engine's words, and record nothing: a
# queue nothing created, an empty queue, a table that does not exist, a plan made twice.
while IFS='|' read -r route body error; do
    expect 400 "{\"ok\":false,\"error\":\"$error\"}" "${key[@]}" -d "$body" "$url$route"
done <<'CASES'
/api/queues/start|{"name":"no_such_q"}|queue \"no_such_q\" does not exist
/api/queues/stop|{"name":"no_such_q"}|queue \"no_such_q\" does not exist
/api/queues/enqueue|{"queue":"no_such_q","payload":"x"}|queue \"no_such_q\" does not exist
/api/queues/dequeue|{"queue":"no_such_q"}|queue \"no_such_q\" does not exist
/api/queues/dequeue|{"queue":"orders_q"}|no message in queue \"orders_q\"
/api/inmemory/enable|{"table":"no_such_table"}|No table is named no_such_table: nothing changed
/api/inmemory/repopulate|{"table":"no_such_table"}|No table is named no_such_table: nothing changed
/api/spatial/create-index|{"table":"no_such_table","column":"geom"}|relation \"no_such_table\" does not exist
/api/spatial/create-index|{"table":"books","column":"no_such_column"}|column \"no_such_column\" does not exist
/api/autorest/enable|{"table":"no_such_table"}|relation \"no_such_table\" does not exist
CASES
check "$(get /api/inmemory/segments)" "d['rows'] == []" "segments of missing tables"
check "$(get /api/queues)" "d['rows'] == [['orders_q', 'ui_queue', 'RAW', 'true']]" "queues after refusals"
# What is enqueued comes out once, oldest first.
check "$(post /api/queues/enqueue '{"queue":"orders_q","payload":"first"}')" "d['ok']" "enqueue"
check "$(post /api/queues/enqueue '{"queue":"orders_q","payload":"second"}')" "d['ok']" "enqueue"
check "$(post /api/queues/dequeue '{"queue":"orders_q"}')" "d['ok'] and d['affected'] == 1" "dequeue"
[[ $(q "CALL DBMS_AQ.DEQUEUE('orders_q')") == second ]] || fail "the second message"
check "$(post /api/inmemory/enable '{"table":"books"}')" "d['ok']" "in-memory of a table"
check "$(post /api/autorest/enable '{"table":"books"}')" "d['ok']" "REST of a table"
check "$(post /api/resource-manager/plan '{"name":"night"}')" "d['ok']" "plan"
expect 400 '{"ok":false,"error":"Resource plan '"'"'night'"'"' already exists"}' "${key[@]}" \
    -d '{"name":"NIGHT"}' "$url/api/resource-manager/plan"

# Compact and spaced JSON bodies answer alike on every feature route.
python3 "$(dirname "$0")/studio_json_bodies.py" "$studio" s3cret-pw "$WORK" || fail "JSON bodies"

# Support tickets: numbered from 1, quotes intact, listed newest first; vendor routes refused.
# The list before the first ticket is empty and makes no table (a read must not change the
# table count the other screens show).
tables=$(q "SELECT count(*) FROM pg_tables")
check "$(get /api/support/tickets)" "d['ok'] and d['columns'][0] == 'ticket_id' and d['rows'] == []" "empty ticket list"
[[ $(q "SELECT count(*) FROM pg_tables") == "$tables" ]] || fail "the ticket list made a table"
out=$(post /api/support/ticket '{"subject":"Printer'"'"'s jam","auto_diag":"true"}')
[[ $out == '{"ok":true,"sla":"48 hours (best effort)","message":"Ticket submitted. SLA response time: 48 hours (best effort)"}' ]] ||
    fail "ticket: $out"
post /api/support/ticket '{"subject":"second","priority":"high","auto_diag":true}' >/dev/null
[[ $(q "SELECT ticket_id, subject, priority, status, diag_output LIKE 'version=1.0.0|tier=community|machine=%' FROM qor_tickets ORDER BY ticket_id") == \
    "1|Printer's jam|medium|open|t"$'\n'"2|second|high|open|t" ]] || fail "ticket rows: $(q 'SELECT * FROM qor_tickets')"
out=$(get /api/support/tickets)
check "$out" "d['ok'] and d['columns'][0] == 'ticket_id' and [r[0] for r in d['rows']] == ['2', '1']" "ticket list"
# The machine identifier: the host's, else one the data directory keeps (0600).
if [[ $(cat /etc/machine-id 2>/dev/null) =~ ^[0-9a-f]{32}$ ]]; then
    machine=$(cut -c1-16 /etc/machine-id)
else
    machine=$(cut -c1-16 "$data/.machine_id")
    [[ $(stat -c %a "$data/.machine_id") == 600 ]] || fail "machine id file mode"
fi
[[ $(q "SELECT DISTINCT machine_id FROM qor_tickets") == "$machine" ]] || fail "machine id"
expect 400 "{\"error\":\"Missing 'subject'.\"}" "${key[@]}" -d '{"subject":""}' "$url/api/support/ticket"
# An over-long field is refused naming it (its width counts characters), and nothing is filed.
subject=$(printf 'é%.0s' {1..200})
check "$(post /api/support/ticket "{\"subject\":\"$subject\",\"priority\":\"low\"}")" "d['ok']" "a 200-character subject"
expect 400 '{"error":"Field '"'"'subject'"'"' is too long (at most 200 characters)"}' "${key[@]}" \
    -d "{\"subject\":\"x$subject\"}" "$url/api/support/ticket"
expect 400 '{"error":"Field '"'"'priority'"'"' is too long (at most 20 characters)"}' "${key[@]}" \
    -d "{\"subject\":\"s\",\"priority\":\"$(printf 'p%.0s' {1..50})\"}" "$url/api/support/ticket"
[[ $(q "SELECT count(*) FROM qor_tickets") == 3 ]] || fail "a refused ticket was filed"
expect 403 '{"error":"Factory-only feature."}' "${key[@]}" -X POST "$url/api/support/status"
expect 403 '{"error":"Factory-only feature."}' "${key[@]}" -d '{"id":"1"}' "$url/api/support/reply"

# Offline updates: listed, applied from staging, hostile entries and names refused.
expect 200 "{\"ok\":true,\"current_version\":\"1.4.0\",\"latest_version\":\"1.4.0\",\"update_available\":false,\"update_dir\":\"$data/updates\",\"offline_updates\":[],\"rollback_available\":false}" \
    "${key[@]}" "$url/api/update/check"
python3 - "$data/updates/u1.kivupdate" "$WORK/escaped-abs" <<'PY'
import io, sys, tarfile
t = tarfile.open(sys.argv[1], 'w', format=tarfile.USTAR_FORMAT)
def add(name, data):
    info = tarfile.TarInfo(name)
    info.size = len(data)
    t.addfile(info, io.BytesIO(data))
add('VERSION', b'1.5.0\n')
add('migrate.sql', b'DROP TABLE books;\n')
add('../escaped', b'bad')
add(sys.argv[2], b'bad')
d = tarfile.TarInfo('conf')
d.type = tarfile.DIRTYPE
t.addfile(d)
add('conf/kivdb.conf', b'nested')
t.close()
PY
printf 'not an archive' >"$data/updates/bad.kivupdate"
gzip -c "$data/updates/u1.kivupdate" >"$data/updates/u1.tar.gz"
# Verification: an archive the manifest has no line for, or another digest, changes nothing.
printf 'version= 1.5.0 \r\n' >"$data/updates/update_manifest.txt"
out=$(get /api/update/check)
check "$out" "d['latest_version'] == '1.5.0' and d['update_available'] and [u['filename'] for u in d['offline_updates']] == ['bad.kivupdate', 'u1.kivupdate', 'u1.tar.gz']" "update check"
expect 400 '{"ok":false,"error":"Update file failed verification: update_manifest.txt has no SHA-256 line for u1.kivupdate"}' \
    "${key[@]}" -d '{"filename":"u1.kivupdate"}' "$url/api/update/apply"
digest=$(sha256sum "$data/updates/u1.kivupdate" | cut -d' ' -f1)
wrong=$(printf x | sha256sum | cut -d' ' -f1)
printf 'version=1.5.0\n%s  u1.kivupdate\n' "$wrong" >"$data/updates/update_manifest.txt"
expect 400 "{\"ok\":false,\"error\":\"Update file failed verification: SHA-256 of u1.kivupdate is $digest, update_manifest.txt gives $wrong\"}" \
    "${key[@]}" -d '{"filename":"u1.kivupdate"}' "$url/api/update/apply"
[[ ! -e $data/rollback && ! -e $data/version.txt && ! -e $data/update_log.txt ]] ||
    fail "a refused update wrote something"
{ echo version=1.5.0; cd "$data/updates" && sha256sum u1.kivupdate u1.tar.gz bad.kivupdate; } \
    >"$data/updates/update_manifest.txt"
# A compressed archive, verified or not, is no archive the reader takes.
expect 400 '{"ok":false,"error":"Update file does not appear to be a valid archive"}' "${key[@]}" \
    -d '{"filename":"u1.tar.gz"}' "$url/api/update/apply"
[[ ! -e $data/rollback ]] || fail "a refused archive made a rollback copy"
# The rollback copy holds what the data is: the checkpoint and the log segments after it.
q 'CREATE TABLE probe (t TEXT)' >/dev/null
check "$(post /api/checkpoint '{}')" "d['ok']" "checkpoint"
q "INSERT INTO probe VALUES ('after the checkpoint')" >/dev/null
expect 200 '{"ok":true,"filename":"u1.kivupdate","files_extracted":3,"rollback_available":true,"applied":["Version marker updated","migrate.sql found — apply via SQL Editor after restart"],"message":"Update applied. Restart server for binary changes to take effect."}' \
    "${key[@]}" -d '{"filename":"u1.kivupdate"}' "$url/api/update/apply"
[[ $(cat "$data/version.txt") == 1.5.0 && $(cat "$data/pending_migration.sql") == 'DROP TABLE books;' ]] ||
    fail "applied files"
[[ $(cat "$data/rollback/version.txt") == 1.4.0 && ! -e $data/update_staging ]] || fail "rollback or staging"
cmp "$data/kivdb.checkpoint" "$data/rollback/checkpoint.kivdb.bak" || fail "rollback checkpoint"
for segment in "$data"/wal/wal_*.log; do
    [[ -s $data/rollback/wal/${segment##*/} ]] || fail "rollback copy lacks ${segment##*/}"
done
grep -aq "after the checkpoint" "$data"/rollback/wal/wal_*.log || fail "rollback log lacks the last insert"
[[ ! -e $data/escaped && ! -e $WORK/escaped-abs && ! -e $data/kivdb.conf ]] || fail "an entry left staging"
grep -q 'UPDATE APPLIED: u1.kivupdate at timestamp [0-9]* — files: VERSION, migrate.sql, conf/kivdb.conf' \
    "$data/update_log.txt" || fail "update log"
wait_for_line "$WORK/studio.err" '\[UPDATE\] Rejected unsafe tar entry: ../escaped'
[[ $(q "SELECT count(*) FROM books") == 2 ]] || fail "an update ran its migration"
expect 400 '{"ok":false,"error":"Update file does not appear to be a valid archive"}' "${key[@]}" \
    -d '{"filename":"bad.kivupdate"}' "$url/api/update/apply"
for name in '../x' 'a/b' 'a\\b' 'x..y'; do
    expect 400 '{"ok":false,"error":"Invalid filename"}' "${key[@]}" -d "{\"filename\":\"$name\"}" \
        "$url/api/update/apply"
done
expect 404 "{\"ok\":false,\"error\":\"Update file not found: none.kivupdate. Place update files in $data/updates/\"}" \
    "${key[@]}" -d '{"filename":"none.kivupdate"}' "$url/api/update/apply"
expect 400 "{\"ok\":false,\"error\":\"Provide 'filename' of update in the updates directory\"}" \
    "${key[@]}" -d '{}' "$url/api/update/apply"

# What an import reports done is on disk: it survives kill -9.
printf 'k,v\n1,one\n2,two\n' >"$WORK/kv.csv"
out=$(post /api/migrate/execute "$(json source=csv content="$WORK/kv.csv" table_name=durable_kv)")
check "$out" "d['succeeded'] == 3" "durable import"
kill -KILL "${SERVER_PIDS[0]}"
wait "${SERVER_PIDS[0]}" 2>/dev/null || true
# The support settings the next start reads go into its tickets.
printf '[support]\ncontact_email = "ops@example.com"\ntier = "enterprise"\n' >>"$WORK/studio.conf"
start_server studio
[[ $(q "SELECT v FROM durable_kv ORDER BY k") == $'one\ntwo' ]] || fail "import lost after kill -9"
out=$(post /api/support/ticket '{"subject":"third"}')
[[ $out == '{"ok":true,"sla":"1 hour (24x7)",'* ]] || fail "ticket of the enterprise tier: $out"
[[ $(q "SELECT customer_email, tier FROM qor_tickets WHERE subject = 'third'") == 'ops@example.com|enterprise' ]] ||
    fail "support settings: $(q 'SELECT * FROM qor_tickets WHERE subject = '\''third'\''')"
echo ok
