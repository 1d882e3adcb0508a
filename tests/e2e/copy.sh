# COPY through psql against the real server: FROM STDIN and \copy in text and CSV, a failing
# row (a duplicate key, an over-long VARCHAR) that stores nothing, TO STDOUT, server files, the
# text NULL beside SQL NULL, INSERT triggers, the rows after a restart, and pgbench's initial load.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config copy "$port" 'admin_password = secret' 'require_auth = off'
start_server copy
sql() { run_psql "$port" u x disable -v ON_ERROR_STOP=1 -At "$@"; }

sql -c "CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT, note TEXT)" >/dev/null \
    || fail "create table"

# Text format: O'Neil, \N, escapes.
out=$(printf "1\tO'Neil\t\\\\N\n2\ttab\\\\there\tback\\\\\\\\slash\n" |
    sql -c "COPY people FROM STDIN") || fail "copy from stdin: $out"
[[ $out == "COPY 2" ]] || fail "copy from stdin answered: $out"
out=$(sql -c "SELECT name, COALESCE(note, '<null>') FROM people WHERE id = 1")
[[ $out == "O'Neil|<null>" ]] || fail "O'Neil row: $out"
out=$(sql -c "SELECT note FROM people WHERE id = 2")
[[ $out == 'back\slash' ]] || fail "backslash row: $out"

# CSV through \copy with a header, quotes and a column list.
printf 'name,id\n"Smith, J.",3\n"say ""hi""",4\n' >"$WORK/in.csv"
out=$(sql -c "\\copy people (name, id) from '$WORK/in.csv' with (format csv, header)") \
    || fail "\\copy csv: $out"
[[ $out == "COPY 2" ]] || fail "\\copy csv answered: $out"
out=$(sql -c "SELECT name FROM people WHERE id IN (3, 4) ORDER BY id")
[[ $out == $'Smith, J.\nsay "hi"' ]] || fail "csv rows: $out"

# A bad row fails the COPY with its line, and none of its rows is stored.
out=$(printf '5\tnew\t\\N\n1\tdup\t\\N\n' | sql -c "COPY people FROM STDIN" 2>&1) && fail "dup stored: $out"
[[ $out == *"line 2"* ]] || fail "error does not name the line: $out"
[[ $(sql -c "SELECT COUNT(*) FROM people") == 4 ]] || fail "failed COPY left rows"

# A text longer than its VARCHAR(n) fails the COPY as an INSERT would.
sql -c "CREATE TABLE codes (code VARCHAR(3))" >/dev/null || fail "codes table"
out=$(printf 'abc\nabcd\n' | sql -c "COPY codes FROM STDIN" 2>&1) && fail "long code stored: $out"
[[ $out == *"value too long for type character varying(3)"* ]] || fail "long code error: $out"
[[ $(sql -c "SELECT COUNT(*) FROM codes") == 0 ]] || fail "failed COPY left codes"

# TO STDOUT and \copy to a client file.
out=$(sql -c "COPY people TO STDOUT WITH (FORMAT csv, HEADER)")
[[ $out == *$'id,name,note\n1,O\'Neil,\n'* ]] || fail "copy to stdout: $out"
sql -c "\\copy (SELECT id, name FROM people WHERE id = 3) to '$WORK/out.txt'" >/dev/null \
    || fail "\\copy to file"
[[ $(cat "$WORK/out.txt") == $'3\tSmith, J.' ]] || fail "\\copy file: $(cat "$WORK/out.txt")"

# Server files: written 0600, read back, never inside the data directory.
out=$(sql -c "COPY people TO '$WORK/server.csv' CSV") || fail "copy to server file: $out"
[[ $(stat -c %a "$WORK/server.csv") == 600 ]] || fail "server file mode"
[[ $(wc -l <"$WORK/server.csv") == 4 ]] || fail "server file lines"
out=$(sql -c "COPY people TO '$WORK/copy-data/stolen.csv'" 2>&1) && fail "wrote into the data directory"
[[ $out == *"inside the data directory"* ]] || fail "data directory refusal: $out"

# The text NULL is data: only \N (text), an unquoted empty field (CSV) or the NULL option's
# string is SQL NULL, and a round trip through a server file keeps the two apart. An escape that
# spells a byte UTF-8 never uses is refused.
spelled=$'1|f|NULL\n2|t|\n3|f|null\n4|f|NULL\n5|t|\n6|f|\n7|t|\n8|f|-'
sql -c "CREATE TABLE spelled (id INTEGER, s TEXT)" >/dev/null || fail "spelled table"
printf '1\tNULL\n2\t\\N\n3\tnull\n' | sql -c "COPY spelled FROM STDIN" >/dev/null || fail "text NULL"
printf '4,NULL\n5,\n6,""\n' | sql -c "COPY spelled FROM STDIN CSV" >/dev/null || fail "csv NULL"
printf '7|NULL\n8|-\n' | sql -c "COPY spelled FROM STDIN WITH (DELIMITER '|', NULL 'NULL')" \
    >/dev/null || fail "NULL option"
out=$(sql -c "SELECT id, s IS NULL, s FROM spelled ORDER BY id")
[[ $out == "$spelled" ]] || fail "COPY FROM mixed the text NULL with NULL: $out"
for format in text csv; do
    sql -c "COPY spelled TO '$WORK/spelled.$format' WITH (FORMAT $format)" >/dev/null \
        || fail "spelled to $format"
    sql -c "CREATE TABLE spelled_$format (id INTEGER, s TEXT)" >/dev/null || fail "spelled_$format"
    sql -c "COPY spelled_$format FROM '$WORK/spelled.$format' WITH (FORMAT $format)" >/dev/null \
        || fail "spelled from $format"
    out=$(sql -c "SELECT id, s IS NULL, s FROM spelled_$format ORDER BY id")
    [[ $out == "$spelled" ]] || fail "$format round trip: $out"
done
out=$(printf '9\t\\xffNULL\n' | sql -c "COPY spelled FROM STDIN" 2>&1) && fail "0xff stored: $out"
[[ $out == *'invalid byte sequence for encoding "UTF8": 0xff'* ]] || fail "0xff refusal: $out"

# COPY fires INSERT triggers, as its logged rows do when they are replayed.
sql <<'SQL' >/dev/null || fail "trigger tables"
CREATE TABLE copied (id INTEGER, name TEXT);
CREATE TABLE copy_audit (id INTEGER);
CREATE TRIGGER copied_upper BEFORE INSERT ON copied EXECUTE 'SET NEW.name = UPPER(NEW.name)';
CREATE TRIGGER copied_audit AFTER INSERT ON copied EXECUTE 'INSERT INTO copy_audit VALUES (NEW.id)';
SQL
out=$(printf '7\tx\n8\ty\n' | sql -c "COPY copied FROM STDIN") || fail "copy with triggers: $out"
[[ $(sql -c "SELECT name FROM copied ORDER BY id") == $'X\nY' ]] || fail "BEFORE trigger skipped"
[[ $(sql -c "SELECT COUNT(*) FROM copy_audit") == 2 ]] || fail "AFTER trigger skipped"

# The rows survive a restart.
kill -TERM "$LAST_PID"
wait "$LAST_PID" || fail "exit status after SIGTERM"
start_server copy
[[ $(sql -c "SELECT COUNT(*) FROM people") == 4 ]] || fail "rows lost over a restart"
[[ $(sql -c "SELECT name FROM people WHERE id = 1") == "O'Neil" ]] || fail "row changed over a restart"
[[ $(sql -c "SELECT name FROM copied ORDER BY id") == $'X\nY' ]] || fail "copied rows after replay"
[[ $(sql -c "SELECT COUNT(*) FROM copy_audit") == 2 ]] || fail "audit rows after replay"
out=$(sql -c "SELECT id, s IS NULL, s FROM spelled_csv ORDER BY id")
[[ $out == "$spelled" ]] || fail "text NULL after replay: $out"

# A read-only transaction, or a session whose default is read-only, loads nothing.
printf '1\tro\t\\N\n\\.\n' >"$WORK/ro.copy"
sql -c "CREATE TABLE ro_rows (id INTEGER PRIMARY KEY, name TEXT, note TEXT)" >/dev/null || fail "ro table"
for mode in "BEGIN READ ONLY" "SET default_transaction_read_only = on"; do
    out=$(run_psql "$port" u x disable -At -c "$mode" -c "COPY ro_rows FROM STDIN" \
        <"$WORK/ro.copy" 2>&1) || true
    [[ $out == *"cannot execute COPY FROM in a read-only transaction"* ]] ||
        fail "COPY after $mode answered: $out"
done
[[ $(sql -c "SELECT count(*) FROM ro_rows") == 0 ]] || fail "a read-only COPY stored rows"

# pgbench's initial load sends its 100,000 accounts through COPY FROM STDIN. The later steps of
# initialisation (keys, vacuum) are not this test's concern; the loaded rows are.
if command -v pgbench >/dev/null 2>&1; then
    PGPASSWORD=x pgbench -i -s 1 -h 127.0.0.1 -p "$port" -U u kivdb >"$WORK/pgbench.out" 2>&1 || true
    count=$(sql -c "SELECT COUNT(*) FROM pgbench_accounts" 2>&1) || fail "pgbench load: $count"
    [[ $count == 100000 ]] || fail "pgbench loaded $count accounts: $(cat "$WORK/pgbench.out")"
fi
# A load large enough to have its log texts built beside the storing of its rows comes back
# whole from the log after kill -9: every row, quotes and NULLs as they were.
awk 'BEGIN { for (i = 1; i <= 30000; i++) printf "%d\tO\047Neil %d\t\\N\n", i, i }' >"$WORK/bulk.copy"
sql -c "CREATE TABLE bulk (id INTEGER PRIMARY KEY, name TEXT, note TEXT)" >/dev/null \
    || fail "bulk table"
out=$(sql -c "\\copy bulk from '$WORK/bulk.copy'") || fail "bulk copy: $out"
[[ $out == "COPY 30000" ]] || fail "bulk copy answered: $out"
bulk_summary="SELECT COUNT(*), SUM(LENGTH(name)), COUNT(note) FROM bulk"
loaded=$(sql -c "$bulk_summary")
[[ $loaded == "30000|"*"|0" ]] || fail "bulk rows loaded: $loaded"
kill -KILL "$LAST_PID"
wait "$LAST_PID" 2>/dev/null || true
start_server copy
[[ $(sql -c "$bulk_summary") == "$loaded" ]] || fail "bulk rows after kill -9: $(sql -c "$bulk_summary")"
[[ $(sql -c "SELECT name FROM bulk WHERE id = 12345") == "O'Neil 12345" ]] || fail "bulk row changed"
echo "ok"
