# A declaration keeps the meaning its date and time literals had when it was made, beside
# PostgreSQL 15: a session under DateStyle DMY at Asia/Tokyo declares CHECKs, a DEFAULT, a stored
# generated column, a partial unique index and views with literals such as '20/03/2026' and
# '2026-03-04 10:00'; a session under ISO, MDY at UTC then writes and reads. Its rows, refusals,
# generated values, defaults and view answers are PostgreSQL's, before and after a restart that
# reads the schema back from a checkpoint, and the definitions hold the literals as PostgreSQL's.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config decl "$port" 'admin_password = pw' 'require_auth = off'
start_server decl
start_postgres

ours() { run_psql "$port" admin pw disable -q -t -A -v VERBOSITY=sqlstate "$@"; }
theirs() { PGPASSWORD= psql -X -w "host=127.0.0.1 port=$PG_PORT user=postgres dbname=kivdb" -q -t -A -v VERBOSITY=sqlstate "$@"; }

declaring="SET DateStyle = 'ISO, DMY'; SET TimeZone = 'Asia/Tokyo';"
using="SET DateStyle = 'ISO, MDY'; SET TimeZone = 'UTC';"

declarations=(
    "CREATE TABLE dl (k int, d date CHECK (d < '20/03/2026'),
       g int GENERATED ALWAYS AS (d - '01/03/2026'::date) STORED,
       e date DEFAULT '04/03/2026',
       ts timestamptz DEFAULT '2026-03-04 10:00' CHECK (ts >= '2026-03-04 10:00'),
       t timestamp DEFAULT '05/03/2026 08:30')"
    "CREATE UNIQUE INDEX dl_k ON dl (k) WHERE d >= '10/03/2026'"
    "ALTER TABLE dl ADD CONSTRAINT dl_e CHECK (e BETWEEN '01/03/2026' AND '31/03/2026')"
    "ALTER TABLE dl ADD COLUMN f date DEFAULT date '06/03/2026'"
    "CREATE VIEW dl_v AS SELECT k FROM dl WHERE d = '04/03/2026'"
    "CREATE VIEW dl_w AS SELECT k, d FROM dl WHERE d IN ('04/03/2026', '12/03/2026')
       OR ts > timestamptz '2026-03-06 09:00'"
)

statements=(
    "INSERT INTO dl (k, d) VALUES (1, '2026-03-04')"
    "INSERT INTO dl (k, d) VALUES (2, '2026-03-19')"
    "INSERT INTO dl (k, d) VALUES (3, '2026-03-20')"
    "INSERT INTO dl (k, d) VALUES (4, '2026-03-12')"
    "INSERT INTO dl (k, d) VALUES (4, '2026-03-15')"
    "INSERT INTO dl (k, d) VALUES (5, '2026-03-01'), (5, '2026-03-02')"
    "INSERT INTO dl (k, d, ts) VALUES (6, '2026-03-05', '2026-03-04 00:59:59+00')"
    "INSERT INTO dl (k, d, ts) VALUES (7, '2026-03-05', '2026-03-06 01:00:00+00')"
    "INSERT INTO dl (k, d, e) VALUES (8, '2026-03-05', '2026-04-01')"
    "UPDATE dl SET d = '2026-03-25' WHERE k = 1"
    "SELECT k, d, g, e, ts, t, f FROM dl ORDER BY k, d"
    "SELECT k FROM dl_v ORDER BY k"
    "SELECT k, d FROM dl_w ORDER BY k, d"
)

for side in ours theirs; do
    for declaration in "${declarations[@]}"; do
        $side -v ON_ERROR_STOP=1 -c "$declaring $declaration" || fail "$side: $declaration"
    done
done

# compare_all LABEL STATEMENT...: each statement's rows or SQLSTATE in the using session.
compare_all() {
    local label=$1 statement mine pg
    shift
    for statement in "$@"; do
        mine=$(ours -c "$using $statement" 2>&1 | sed 's/^psql:[^E]*//') || true
        pg=$(theirs -c "$using $statement" 2>&1 | sed 's/^psql:[^E]*//') || true
        [[ $mine == "$pg" ]] || fail "$label: $statement
qorkivdb:   $mine
postgresql: $pg"
    done
}
compare_all live "${statements[@]}"

# A clean stop checkpoints: the schema comes back from the statements the checkpoint wrote.
kill -TERM "$LAST_PID"
wait "$LAST_PID" || fail "exit status"
start_server decl
compare_all "after the checkpoint" "INSERT INTO dl (k, d) VALUES (9, '2026-03-06')" \
    "INSERT INTO dl (k, d) VALUES (4, '2026-03-16')" "INSERT INTO dl (k, d) VALUES (10, '2026-03-20')" \
    "INSERT INTO dl (k, d, ts) VALUES (11, '2026-03-05', '2026-03-04 00:59:59+00')" \
    "SELECT k, d, g, e, ts, t, f FROM dl ORDER BY k, d" "SELECT k FROM dl_v ORDER BY k" \
    "SELECT k, d FROM dl_w ORDER BY k, d"

# The definitions hold the literals as PostgreSQL keeps them (it also brackets each comparison).
defs=$(ours -c "SELECT pg_get_constraintdef(oid) FROM pg_constraint WHERE conrelid = 'dl'::regclass
    UNION ALL SELECT indexdef FROM pg_indexes WHERE indexname = 'dl_k'
    UNION ALL SELECT pg_get_viewdef('dl_v')")
for kept in "d < '2026-03-20'::date" "ts >= '2026-03-04 01:00:00+00'::timestamptz" \
    "e BETWEEN '2026-03-01'::date AND '2026-03-31'::date" "(d >= '2026-03-10'::date)" \
    "d = '2026-03-04'::date"; do
    [[ $defs == *"$kept"* ]] || fail "definitions do not hold $kept: $defs"
done

# What the declaring session reads is the same.
for statement in "SELECT k, d, g, e FROM dl ORDER BY k, d" "SELECT k FROM dl_v"; do
    mine=$(ours -c "$declaring $statement")
    [[ $mine == "$(theirs -c "$declaring $statement")" ]] || fail "declaring session: $statement: $mine"
done
echo "ok"
