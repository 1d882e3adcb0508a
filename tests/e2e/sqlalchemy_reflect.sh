# SQLAlchemy's reflection of a schema restored from a PostgreSQL 15 dump: the server reflects
# the tables, columns, defaults, keys, indexes and comments as PostgreSQL reflects the original.
source "$(dirname "$0")/lib.sh"

python=$(psycopg2_python) || { echo "psycopg2 not installed"; exit 77; }
"$python" -c 'import sqlalchemy' 2>/dev/null || { echo "SQLAlchemy not installed"; exit 77; }
start_postgres
psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$PG_PORT" -U postgres -d kivdb <<'SQL' ||
CREATE TABLE author (id serial PRIMARY KEY, name varchar(50) NOT NULL UNIQUE,
                     joined timestamptz DEFAULT now(), score numeric(6,2) DEFAULT 0);
CREATE TABLE book (id bigserial PRIMARY KEY, author_id integer NOT NULL REFERENCES author(id),
                   title text NOT NULL, pages smallint, price double precision, meta jsonb,
                   published date, UNIQUE (author_id, title));
CREATE INDEX book_title ON book (title);
CREATE TABLE review (book_id bigint REFERENCES book(id) ON DELETE CASCADE, stars integer
                     CHECK (stars BETWEEN 1 AND 5), body varchar(200), ok boolean DEFAULT true);
CREATE VIEW long_books AS SELECT id, title FROM book WHERE pages > 300;
COMMENT ON TABLE book IS 'what authors write';
INSERT INTO author (name) VALUES ('ann'), ('bob');
INSERT INTO book (author_id, title, pages) VALUES (1, 'first', 120), (2, 'second', 400);
SQL
    fail "the PostgreSQL schema"
PGPASSWORD= pg_dump -h 127.0.0.1 -p "$PG_PORT" -U postgres kivdb >"$WORK/dump.sql" ||
    fail "pg_dump"

port=$(free_port)
write_config main "$port" 'admin_password = pw'
start_server main
run_psql "$port" admin pw disable -q -v ON_ERROR_STOP=1 -f "$WORK/dump.sql" >/dev/null ||
    fail "restoring the dump"
"$python" "$(dirname "$0")/sqlalchemy_reflect.py" "$port" "$PG_PORT" || fail "reflection differs"
echo "ok"
