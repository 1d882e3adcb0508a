# Crash and recovery of the real server through psql: kill -9 in the middle of a write loop
# loses nothing that was acknowledged (crash_writers.sh stops eight writer sessions at random),
# automatic checkpoints keep every table, row, constraint, default, index, sequence, view and
# trigger, and a session that disconnects inside a transaction leaves nothing of it.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config main "$port" 'admin_password = pw' '[performance]' 'checkpoint_interval = 200' 'checkpoint_wal_bytes = 0'
sql() { run_psql "$port" admin pw disable -q -t -A -v ON_ERROR_STOP=1 "$@"; }

start_server main
grep -q "^\[PERSIST\] Checkpoint interval: 200 WAL records$" "$WORK/main.out" || fail "interval"

# Schema with every kind of catalog record the checkpoint itself does not hold.
sql <<'SQL' || fail "schema"
CREATE TABLE parent (id INTEGER PRIMARY KEY, name VARCHAR(20) NOT NULL DEFAULT 'none');
CREATE TABLE child (id INTEGER PRIMARY KEY, pid INTEGER REFERENCES parent(id) ON DELETE CASCADE,
                    qty INTEGER DEFAULT 5, CHECK (qty >= 0), UNIQUE (pid, qty));
CREATE TABLE ledger (n INTEGER PRIMARY KEY, note TEXT);
CREATE UNIQUE INDEX ledger_note ON ledger (note);
CREATE SEQUENCE seq START WITH 100;
CREATE VIEW big_children AS SELECT id, qty FROM child WHERE qty >= 3;
CREATE TABLE removed (id INTEGER);
CREATE TRIGGER note_removal AFTER DELETE ON parent EXECUTE 'INSERT INTO removed VALUES (OLD.id)';
SQL

# 450 autocommitted statements: more than two checkpoint intervals.
{
    for i in $(seq 1 150); do
        echo "INSERT INTO parent (id) VALUES ($i);"
        echo "INSERT INTO child (id, pid) VALUES ($i, $i);"
        echo "UPDATE child SET qty = $((i % 7)) WHERE id = $i;"
    done
} | sql || fail "writes past the checkpoint interval"
[[ -f "$WORK/main-data/kivdb.checkpoint" ]] || fail "no automatic checkpoint was taken"
[[ $(sql -c "SELECT nextval('seq')") == 100 ]] || fail "first sequence value"

# A crash during a write loop: every row the loop saw acknowledged is on disk already, so the
# server is killed right after an acknowledgement while the loop goes on writing.
sql -c "INSERT INTO ledger VALUES (0, 'start')" || fail "ledger start"
(
    for i in $(seq 1 100000); do
        sql -c "INSERT INTO ledger VALUES ($i, 'row $i')" >/dev/null 2>&1 || exit 0
        echo "$i" >"$WORK/acked"
    done
) &
writer=$!
wait_for_line "$WORK/acked" '^[0-9][0-9][0-9]*$'
kill -KILL "$LAST_PID"
wait "$writer" || true
acked=$(cat "$WORK/acked")

start_server main
grep -q "WAL records replayed\|Checkpoint loaded" "$WORK/main.out" || fail "recovery report"
present=$(sql -c "SELECT count(*) FROM ledger WHERE n <= $acked")
[[ $present == $((acked + 1)) ]] || fail "acknowledged rows lost: $present of $((acked + 1))"
total=$(sql -c "SELECT count(*) FROM ledger")
max=$(sql -c "SELECT max(n) FROM ledger")
[[ $total == $((max + 1)) ]] || fail "ledger has gaps or duplicates: $total rows up to $max"

# Everything of the schema is back and enforced after checkpoints, a crash and the replay.
[[ $(sql -c "SELECT count(*) FROM parent") == 150 ]] || fail "parent rows"
[[ $(sql -c "SELECT sum(qty) FROM child") == 447 ]] || fail "child values"
[[ $(sql -c "SELECT name FROM parent WHERE id = 1") == none ]] || fail "default of parent.name"
sql -c "INSERT INTO parent VALUES (1, 'dup')" 2>/dev/null && fail "primary key lost"
sql -c "INSERT INTO child (id, pid) VALUES (999, 4242)" 2>/dev/null && fail "foreign key lost"
sql -c "INSERT INTO child VALUES (999, 1, -1)" 2>/dev/null && fail "check constraint lost"
sql -c "INSERT INTO child VALUES (999, 1, 1)" 2>/dev/null && fail "unique constraint lost"
sql -c "INSERT INTO ledger VALUES (-5, 'row 1')" 2>/dev/null && fail "unique index lost"
(( $(sql -c "SELECT nextval('seq')") > 100 )) || fail "sequence handed out a value again"
sql -c "INSERT INTO child (id, pid) VALUES (999, 2)" || fail "insert after recovery"
[[ $(sql -c "SELECT qty FROM child WHERE id = 999") == 5 ]] || fail "default of child.qty"
[[ $(sql -c "SELECT count(*) FROM big_children") == $(sql -c "SELECT count(*) FROM child WHERE qty >= 3") ]] \
    || fail "view lost"
sql -c "DELETE FROM parent WHERE id = 3" || fail "cascade delete"
[[ $(sql -c "SELECT count(*) FROM child WHERE pid = 3") == 0 ]] || fail "cascade lost"
[[ $(sql -c "SELECT id FROM removed") == 3 ]] || fail "trigger lost"

# A session that ends inside its transaction: its work is rolled back, not left open.
sql <<'SQL' || fail "open transaction session"
BEGIN;
INSERT INTO ledger VALUES (-1, 'never committed');
DELETE FROM parent WHERE id = 10;
SQL
[[ $(sql -c "SELECT count(*) FROM ledger WHERE n = -1") == 0 ]] || fail "uncommitted insert kept"
[[ $(sql -c "SELECT count(*) FROM parent WHERE id = 10") == 1 ]] || fail "uncommitted delete kept"
kill -TERM "$LAST_PID"
wait "$LAST_PID" || fail "exit status after SIGTERM"
start_server main
[[ $(sql -c "SELECT count(*) FROM ledger WHERE n = -1") == 0 ]] || fail "rolled-back row replayed"
[[ $(sql -c "SELECT count(*) FROM child WHERE id = 999") == 1 ]] || fail "row lost at SIGTERM"
[[ $(sql -c "SELECT count(*) FROM removed") == 1 ]] || fail "trigger fired again at replay"
kill -TERM "$LAST_PID"
wait "$LAST_PID" || fail "exit status after SIGTERM"

# Clock and random values replay to the values the statements stored, not to new ones (a
# server whose log holds every statement: no checkpoint comes between).
port=$(free_port)
write_config clock "$port" 'admin_password = pw'
start_server clock
sql <<'SQL' || fail "volatile values"
CREATE TABLE stamps (id INTEGER, at TIMESTAMP, r DOUBLE PRECISION, d DATE);
INSERT INTO stamps VALUES (1, now(), random(), CURRENT_DATE), (2, now(), random(), CURRENT_DATE);
UPDATE stamps SET at = now() WHERE id = 2;
SQL
stamps=$(sql -c "SELECT id, at, r, d FROM stamps ORDER BY id")
kill -TERM "$LAST_PID"
wait "$LAST_PID" || fail "exit status after SIGTERM"
start_server clock
grep -q "No checkpoint found, 3 WAL records replayed" "$WORK/clock.out" || fail "stamps replay"
[[ $(sql -c "SELECT id, at, r, d FROM stamps ORDER BY id") == "$stamps" ]] \
    || fail "replayed clock or random values differ from: $stamps"
echo "ok"
