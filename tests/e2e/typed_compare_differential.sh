# Values compared by their types, as PostgreSQL 15 compares them, through psql, pgjdbc and
# node-postgres: texts that look like numbers are texts ('09' is no 9, '10' < '9') in every
# operator, construct, join, write and routine, with text parameters declared by the driver or
# the statement.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config typedcompare "$port" 'admin_password = secret' 'require_auth = off'
start_server typedcompare
start_postgres

ours() { psql "host=127.0.0.1 port=$port user=admin password=secret dbname=kivdb sslmode=disable" "$@"; }
theirs() { psql "host=127.0.0.1 port=$PG_PORT user=postgres dbname=kivdb" "$@"; }

texts=$(cat <<'EOF'
SELECT '007'::text = '7'::text, '10'::text < '9'::text, '1e1'::text = '10'::text, '007' = '7';
SELECT '9'::varchar IN ('09', '9.0'), 'a'::name = 'a', ' 1'::text = '1'::text, '2' > '10';
CREATE TABLE codes (id int PRIMARY KEY, code varchar(8), note text, padded char(4), num int);
INSERT INTO codes VALUES (1, '9', '9', '9', 9), (2, '09', '09', '09', 10), (3, '10', '10', '10', 11),
    (4, '1e1', '1e1', '1e1', 12), (5, '9.0', ' 9', '9.0', NULL), (6, NULL, NULL, NULL, 1);
SELECT id FROM codes WHERE code = '09'::varchar ORDER BY id;
SELECT id FROM codes WHERE note = '9'::text OR note = trim('9 ') ORDER BY id;
SELECT id FROM codes WHERE code::text = trim(note) ORDER BY id;
SELECT id FROM codes WHERE code < '2'::text ORDER BY id;
SELECT id FROM codes WHERE code IN ('9'::text, '10'::text) ORDER BY id;
SELECT id FROM codes WHERE code NOT IN ('9'::text, '10'::text) ORDER BY id;
SELECT id FROM codes WHERE code = ANY(ARRAY['09', '1e1']::text[]) ORDER BY id;
SELECT id FROM codes WHERE code = ANY('{9,010}'::varchar[]) ORDER BY id;
SELECT id FROM codes WHERE code > ALL(ARRAY['1'::text, '09'::text]) ORDER BY id;
SELECT id, NULLIF(code, '9'::text), CASE code WHEN '10'::text THEN 'ten' ELSE 'other' END,
    code IS DISTINCT FROM '09'::text, code IS NOT DISTINCT FROM note,
    code BETWEEN '0'::text AND '1'::text, GREATEST(code, '10'::text), LEAST(note, '2'::text)
    FROM codes ORDER BY id;
SELECT id FROM codes WHERE padded = '9' OR padded = '09  '::char(4) OR padded = '1e1'::text ORDER BY id;
SELECT id, padded, padded || '|', octet_length(padded), upper(padded), padded::text = '9' FROM codes ORDER BY id;
SELECT padded, count(*) FROM codes GROUP BY padded ORDER BY 1;
SELECT id, num FROM codes WHERE num = '10' OR num IN ('11', '12.0'::numeric) ORDER BY id;
SELECT count(DISTINCT code), count(*) FILTER (WHERE code = '9'::text) FROM codes;
CREATE TABLE others (code text, label text);
INSERT INTO others VALUES (' 9 ', 'nine'), ('010', 'ten'), ('09', 'oh-nine'), ('9', 'plain');
SELECT x.id, y.label FROM codes x JOIN others y ON x.code::text = trim(y.code) ORDER BY 1, 2;
SELECT x.id, y.label FROM codes x JOIN others y ON x.note = y.code ORDER BY 1, 2;
SELECT x.id, y.label FROM codes x, others y WHERE x.code = y.code::varchar ORDER BY 1, 2;
SELECT id FROM codes x WHERE EXISTS (SELECT 1 FROM others y WHERE y.code = x.note) ORDER BY id;
SELECT id FROM codes WHERE note IN (SELECT code FROM others) ORDER BY id;
DELETE FROM codes WHERE code = '009'::varchar;
UPDATE codes SET num = 0 WHERE note = ANY(ARRAY['09'::text]);
SELECT id, num FROM codes ORDER BY id;
PREPARE by_code(text) AS SELECT id FROM codes WHERE code = $1 ORDER BY id;
EXECUTE by_code('9');
EXECUTE by_code('09.0');
PREPARE by_note(varchar) AS DELETE FROM codes WHERE note = $1;
EXECUTE by_note('009');
SELECT count(*) FROM codes;
CREATE TABLE kept (code text PRIMARY KEY, hits int);
INSERT INTO kept VALUES ('9', 1), ('10', 1);
INSERT INTO kept VALUES ('09', 1) ON CONFLICT (code) DO UPDATE SET hits = kept.hits + 1;
INSERT INTO kept VALUES ('10', 1) ON CONFLICT (code) DO UPDATE SET hits = kept.hits + 1
    WHERE kept.code = '10'::text;
MERGE INTO kept k USING others o ON k.code = o.code
    WHEN MATCHED THEN UPDATE SET hits = k.hits + 10
    WHEN NOT MATCHED THEN INSERT VALUES (o.code, 0);
SELECT code, hits FROM kept ORDER BY code;
CREATE FUNCTION same_code(a text, b varchar) RETURNS boolean AS $$
BEGIN RETURN a = b; END $$ LANGUAGE plpgsql;
CREATE FUNCTION code_rows(c text) RETURNS bigint AS $$
DECLARE n bigint; v text := c;
BEGIN
    IF v = '09' THEN RETURN -1; END IF;
    SELECT count(*) INTO n FROM codes WHERE code = v;
    RETURN n;
END $$ LANGUAGE plpgsql;
SELECT same_code('09', '9'), same_code('10', '10'), code_rows('9'), code_rows('09'), code_rows('10.0');
DO $$ DECLARE t text := '1e1'; BEGIN IF t <> '10' THEN DELETE FROM codes WHERE code = t; END IF; END $$;
SELECT id FROM codes ORDER BY id;
EOF
)

for part in texts; do
    for side in ours theirs; do
        $side -X -q -A -t -v ON_ERROR_STOP=1 -f - <<<"${!part}" >"$WORK/$part.$side" 2>&1 ||
            fail "$side: $(tail -3 "$WORK/$part.$side")"
    done
    diff "$WORK/$part.theirs" "$WORK/$part.ours" || fail "psql answers on $part differ"
done

# pgjdbc declares setString's parameters varchar.
jar=${JDBC_JAR:-/usr/share/java/postgresql.jar}
if command -v javac >/dev/null 2>&1 && [[ -f $jar ]]; then
    javac -cp "$jar" -d "$WORK" "$(dirname "$0")/JdbcTextParameters.java" \
        "$(dirname "$0")/JdbcConnect.java" || fail "javac"
    java -cp "$jar:$WORK" JdbcTextParameters "$port" admin secret >"$WORK/jdbc.ours" 2>&1 ||
        fail "jdbc: $(cat "$WORK/jdbc.ours")"
    java -cp "$jar:$WORK" JdbcTextParameters "$PG_PORT" postgres >"$WORK/jdbc.theirs" 2>&1 ||
        fail "jdbc against PostgreSQL: $(cat "$WORK/jdbc.theirs")"
    diff "$WORK/jdbc.theirs" "$WORK/jdbc.ours" || fail "jdbc answers differ"
else
    echo "no JDK or no PostgreSQL JDBC driver: pgjdbc part skipped"
fi

if command -v node >/dev/null 2>&1 && [[ -d $(dirname "$0")/node/node_modules/pg ]]; then
    node "$(dirname "$0")/node/text_parameters_node.js" "$port" "$PG_PORT" || fail "node-postgres"
else
    echo "no node-postgres: its part skipped"
fi
echo "ok"
