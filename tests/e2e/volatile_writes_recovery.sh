# Writes whose values come from volatile calls survive restarts value for value, on every
# concurrency engine, with automatic checkpoints every few dozen records: uuid keys defaulting
# to gen_random_uuid(), now(), random() and clock_timestamp() defaults, a trigger and a procedure
# that write volatile values, INSERT ... SELECT, UPDATE SET random(), DELETE WHERE random(),
# MERGE with gen_random_uuid(), ALTER TABLE ... ADD COLUMN ... DEFAULT, CALL, a transaction, and
# child rows naming generated keys; COPY FROM STDIN into columns left to volatile defaults (in
# and out of a transaction); PL/pgSQL trigger routines that set NEW.column in a BEFORE trigger
# and read NEW, OLD and TG_OP in an AFTER trigger; a procedure and a DO block that create tables
# and indexes and alter tables while drawing volatile values. Every table reads the same after
# SIGTERM, after kill -9 and across checkpoints; and a statement whose text decides its effect
# (a COPY of fully given columns among them) is still logged as text.
source "$(dirname "$0")/lib.sh"

SCHEMA=(
    "CREATE TABLE users (id UUID PRIMARY KEY DEFAULT gen_random_uuid(), name TEXT,
        created TIMESTAMPTZ DEFAULT now(), r DOUBLE PRECISION DEFAULT random(),
        seen TIMESTAMPTZ DEFAULT clock_timestamp())"
    "CREATE TABLE posts (id SERIAL PRIMARY KEY, user_id UUID REFERENCES users(id), body TEXT,
        score DOUBLE PRECISION)"
    "CREATE TABLE audit (id SERIAL PRIMARY KEY, note TEXT, at TIMESTAMPTZ, token UUID)"
    "CREATE FUNCTION audit_post() RETURNS trigger LANGUAGE plpgsql AS \$\$ BEGIN
        INSERT INTO audit (note, at, token) VALUES ('post', clock_timestamp(),
        gen_random_uuid()); RETURN NEW; END \$\$"
    "CREATE TRIGGER posts_audit AFTER INSERT ON posts FOR EACH ROW EXECUTE FUNCTION audit_post()"
    "CREATE PROCEDURE add_user(n TEXT) LANGUAGE plpgsql AS \$\$ BEGIN
        INSERT INTO users (name, r) VALUES (n, random()); END \$\$"
    "CREATE TABLE stamped (id UUID PRIMARY KEY DEFAULT gen_random_uuid(), v INTEGER,
        updated TIMESTAMPTZ, note TEXT)"
    "CREATE FUNCTION stamp() RETURNS trigger LANGUAGE plpgsql AS \$\$ BEGIN
        NEW.updated := clock_timestamp(); NEW.note := TG_OP || ' ' || NEW.v; RETURN NEW; END \$\$"
    "CREATE TRIGGER stamped_insert BEFORE INSERT ON stamped FOR EACH ROW EXECUTE FUNCTION stamp()"
    "CREATE TRIGGER stamped_update BEFORE UPDATE ON stamped FOR EACH ROW EXECUTE FUNCTION stamp()"
    "CREATE FUNCTION stamped_audit() RETURNS trigger LANGUAGE plpgsql AS \$\$ BEGIN
        INSERT INTO audit (note, at, token) VALUES (TG_OP || ' ' || OLD.v || ' to ' || NEW.v,
        now(), gen_random_uuid()); RETURN NULL; END \$\$"
    "CREATE TRIGGER stamped_audited AFTER UPDATE ON stamped FOR EACH ROW
        EXECUTE FUNCTION stamped_audit()"
    "CREATE TABLE copied (id UUID PRIMARY KEY DEFAULT gen_random_uuid(), name TEXT,
        created TIMESTAMPTZ DEFAULT now(), r DOUBLE PRECISION DEFAULT random())"
    "CREATE TABLE copy_child (parent UUID REFERENCES copied(id), n INTEGER)"
    "CREATE PROCEDURE grow(k TEXT) LANGUAGE plpgsql AS \$\$ BEGIN
        EXECUTE IMMEDIATE 'CREATE TABLE side_' || k || ' (id SERIAL PRIMARY KEY,
            r DOUBLE PRECISION DEFAULT random(), at TIMESTAMPTZ DEFAULT clock_timestamp())';
        EXECUTE IMMEDIATE 'INSERT INTO side_' || k || ' (r) SELECT random() FROM generate_series(1, 5)';
        EXECUTE IMMEDIATE 'CREATE INDEX side_' || k || '_r ON side_' || k || ' (r)';
        EXECUTE IMMEDIATE 'ALTER TABLE side_' || k || ' ADD COLUMN u UUID DEFAULT gen_random_uuid()';
        INSERT INTO audit (note, at, token) VALUES ('grow ' || k, now(), gen_random_uuid());
        END \$\$"
)

TAB=$(printf '\t')

# One round of writes; $1 names the round, so its rows are told from the others'.
round_of_writes() {
    local k=$1
    cat <<SQL
INSERT INTO users (name) VALUES ('ann$k'), ('bob$k');
INSERT INTO posts (user_id, body) SELECT id, 'hello ' || name FROM users WHERE name LIKE '%$k';
CALL add_user('cid$k');
INSERT INTO users (name) SELECT 'gen$k-' || g FROM generate_series(1, 12) g;
UPDATE posts SET score = random() WHERE body LIKE '%$k';
DELETE FROM posts WHERE random() < 0.3 AND body LIKE '%$k';
UPDATE users SET r = random() WHERE name LIKE 'gen$k-%';
DELETE FROM audit WHERE random() < 0.3 AND note LIKE '%$k';
MERGE INTO audit a USING (SELECT 'merged$k-' || g AS note FROM generate_series(1, 4) g) s
    ON a.note = s.note WHEN NOT MATCHED THEN INSERT (note, at, token)
    VALUES (s.note, now(), gen_random_uuid());
BEGIN;
INSERT INTO users (name) VALUES ('txn$k');
UPDATE users SET r = random() WHERE name = 'ann$k';
INSERT INTO posts (user_id, body) SELECT id, 'child $k' FROM users WHERE name = 'txn$k';
COMMIT;
INSERT INTO posts (user_id, body) SELECT id, 'again $k' FROM users WHERE name = 'bob$k';
INSERT INTO stamped (v) VALUES (1), (2);
UPDATE stamped SET v = v + 10 WHERE v < 10;
COPY copied (name) FROM STDIN;
c$k-1
c$k-2
\.
INSERT INTO copy_child SELECT id, 1 FROM copied WHERE name LIKE 'c$k-%';
BEGIN;
COPY copied (name, r) FROM STDIN;
t$k-1${TAB}0.5
\.
INSERT INTO copy_child SELECT id, 2 FROM copied WHERE name = 't$k-1';
COMMIT;
CALL grow('$k');
DO \$\$ BEGIN
    EXECUTE IMMEDIATE 'CREATE TABLE do_$k AS SELECT g, random() AS r FROM generate_series(1, 3) g';
    EXECUTE IMMEDIATE 'CREATE INDEX do_${k}_r ON do_$k (r)';
    INSERT INTO audit (note, at, token) VALUES ('do $k', now(), gen_random_uuid());
END \$\$;
SQL
}

# The tables every round writes, and those each round creates; the rounds done so far.
TABLES=(users posts audit stamped copied copy_child)
ROUNDS_DONE=()

snapshot() {
    local port=$1 k
    local tables=("${TABLES[@]}")
    for k in "${ROUNDS_DONE[@]}"; do tables+=("side_$k" "do_$k"); done
    for table in "${tables[@]}"; do
        run_psql "$port" u pw disable -qAt -c "SELECT * FROM $table ORDER BY 1" ||
            fail "reading $table"
    done
}

run_engine() {
    local engine=$1
    local port
    port=$(free_port)
    write_config "$engine" "$port" 'admin_password = pw' 'require_auth = off' '[performance]' \
        "concurrency_engine = $engine" 'checkpoint_interval = 40' 'checkpoint_wal_bytes = 0'
    start_server "$engine"
    for statement in "${SCHEMA[@]}"; do
        run_psql "$port" u pw disable -qAt -v ON_ERROR_STOP=1 -c "$statement" >/dev/null ||
            fail "$engine: $statement"
    done
    local before after k
    ROUNDS_DONE=()
    for k in 1 2 3 4 5 6; do
        round_of_writes "r$k" | run_psql "$port" u pw disable -qAt -v ON_ERROR_STOP=1 >/dev/null ||
            fail "$engine: round $k"
        ROUNDS_DONE+=("r$k")
        case $k in
            3) run_psql "$port" u pw disable -qAt -v ON_ERROR_STOP=1 \
                   -c "ALTER TABLE users ADD COLUMN joined TIMESTAMPTZ DEFAULT clock_timestamp()" \
                   -c "ALTER TABLE audit ADD COLUMN lucky DOUBLE PRECISION DEFAULT random()" \
                   -c "ALTER TABLE copied ADD COLUMN lucky DOUBLE PRECISION DEFAULT random()" \
                   >/dev/null || fail "$engine: ALTER TABLE" ;;
        esac
        before=$(snapshot "$port")
        [[ $(grep -c . <<<"$before") -gt 20 ]] || fail "$engine: too few rows"
        # Alternate a clean stop and a crash; the checkpoints fall between rounds and inside them.
        if ((k % 2 == 0)); then kill -TERM "$LAST_PID"; wait "$LAST_PID" || true; else
            kill -KILL "$LAST_PID"; wait "$LAST_PID" 2>/dev/null || true; fi
        start_server "$engine"
        after=$(snapshot "$port")
        [[ $after == "$before" ]] ||
            fail "$engine: round $k changed over a restart: $(diff <(echo "$before") <(echo "$after") | head -20)"
        grep -q "replayed statement failed\|failed at replay" "$WORK/$engine.err" &&
            fail "$engine: a record failed at replay"
    done
    grep -q "Checkpoint loaded" "$WORK/$engine.out" || fail "$engine: no checkpoint was taken"
    # Every child row names a parent that exists.
    [[ $(run_psql "$port" u pw disable -qAt -c \
        "SELECT count(*) FROM posts p LEFT JOIN users u ON u.id = p.user_id WHERE u.id IS NULL") == 0 ]] ||
        fail "$engine: a child row lost its parent"
    [[ $(run_psql "$port" u pw disable -qAt -c "SELECT count(*) FROM copy_child") == 18 ]] ||
        fail "$engine: the rows naming copied keys are not all there"
    # The trigger routines saw NEW, OLD and TG_OP, and set NEW.
    [[ $(run_psql "$port" u pw disable -qAt -c "SELECT count(*) FROM stamped
        WHERE updated IS NULL OR note <> ('UPDATE ' || v)") == 0 ]] ||
        fail "$engine: a BEFORE trigger did not set NEW: $(run_psql "$port" u pw disable -qAt -c 'SELECT * FROM stamped')"
    [[ $(run_psql "$port" u pw disable -qAt -c \
        "SELECT count(*) FROM audit WHERE note IN ('UPDATE 1 to 11', 'UPDATE 2 to 12')") == 12 ]] ||
        fail "$engine: an AFTER trigger did not read OLD and NEW"
    kill -TERM "$LAST_PID"
    wait "$LAST_PID" || true
}

for engine in standard zepharine t1000; do run_engine "$engine"; done

# A statement whose text decides its effect stays a text record: a million rows of constants
# inserted by one INSERT ... SELECT log the statement, not the rows.
port=$(free_port)
write_config bulk "$port" 'admin_password = pw' 'require_auth = off'
start_server bulk
run_psql "$port" u pw disable -qAt -v ON_ERROR_STOP=1 -c "CREATE TABLE big (a INTEGER, b TEXT)" \
    -c "INSERT INTO big SELECT g, 'constant' FROM generate_series(1, 1000000) g" >/dev/null ||
    fail "bulk insert"
size=$(du -cb "$WORK/bulk-data/wal/"*.log | tail -1 | cut -f1)
((size < 100000)) || fail "a million-row INSERT ... SELECT of constants logged $size bytes"
# A COPY of fully given columns is logged as its rows' text; one that draws defaults as its rows.
run_psql "$port" u pw disable -qAt -v ON_ERROR_STOP=1 >/dev/null <<SQL || fail "bulk COPY"
CREATE TABLE given (a INTEGER, b TEXT);
CREATE TABLE drawn (a INTEGER, at TIMESTAMPTZ DEFAULT clock_timestamp(), u UUID DEFAULT gen_random_uuid());
COPY given FROM STDIN;
1${TAB}one
2${TAB}two
\.
COPY drawn (a) FROM STDIN;
1
2
\.
SQL
grep -aq "INSERT INTO given (a, b) VALUES ('1', 'one')" "$WORK/bulk-data/wal/"*.log ||
    fail "a COPY of given columns was not logged as text"
grep -aq "INSERT INTO drawn" "$WORK/bulk-data/wal/"*.log &&
    fail "a COPY that drew defaults was logged as text"
before=$(run_psql "$port" u pw disable -qAt -c "SELECT * FROM drawn ORDER BY a")
kill -KILL "$LAST_PID"
wait "$LAST_PID" 2>/dev/null || true
start_server bulk
[[ $(run_psql "$port" u pw disable -qAt -c "SELECT * FROM drawn ORDER BY a") == "$before" ]] ||
    fail "a COPY's drawn defaults changed over a restart"
kill -TERM "$LAST_PID"
wait "$LAST_PID" || true
echo "ok"
