# psql's describing meta-commands print against the real server what they print against
# PostgreSQL 15 for the same schema (owner admin); pgbench learns its tables are not
# partitioned; driver-style catalog look-ups answer.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config main "$port" 'admin_password = pw'
start_server main
start_postgres

ours() { run_psql "$port" admin pw disable "$@"; }
theirs() { psql -X -w "host=127.0.0.1 port=$PG_PORT user=admin dbname=kivdb" "$@"; }

psql -X -q -h 127.0.0.1 -p "$PG_PORT" -U postgres -d kivdb -v ON_ERROR_STOP=1 -c \
    "CREATE ROLE admin SUPERUSER CREATEROLE CREATEDB REPLICATION BYPASSRLS LOGIN" \
    -c "ALTER SCHEMA public OWNER TO admin" -c "ALTER DATABASE kivdb OWNER TO admin" ||
    fail "PostgreSQL role"

schema=(
    "CREATE TABLE parent (id INTEGER PRIMARY KEY, name VARCHAR(40) NOT NULL, qty INTEGER DEFAULT 0, code TEXT UNIQUE)"
    "CREATE TABLE child (id INTEGER, parent_id INTEGER, note TEXT, CONSTRAINT child_parent_fk FOREIGN KEY (parent_id) REFERENCES parent(id))"
    "CREATE INDEX child_parent_idx ON child (parent_id)"
    "ALTER TABLE child ADD CONSTRAINT child_pkey PRIMARY KEY (id)"
    "CREATE VIEW parent_names AS SELECT id, name FROM parent"
    "CREATE SEQUENCE ticket_seq"
    "CREATE TABLE late (id INTEGER NOT NULL, parent_id INTEGER, CONSTRAINT late_parent FOREIGN KEY (parent_id) REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)"
    "ALTER SEQUENCE ticket_seq OWNED BY late.id"
    "COMMENT ON TABLE parent IS 'the parents'"
    "COMMENT ON COLUMN parent.name IS 'their name'"
    "COMMENT ON VIEW parent_names IS 'names only'"
    "CREATE FUNCTION add_one(a INTEGER) RETURNS INTEGER AS \$\$ BEGIN RETURN a + 1; END; \$\$ LANGUAGE plpgsql"
    "CREATE PROCEDURE touch(msg TEXT, n INTEGER) AS \$\$ BEGIN NULL; END; \$\$ LANGUAGE plpgsql"
    "CREATE ROLE readers"
    "GRANT readers TO admin"
)
for statement in "${schema[@]}"; do
    ours -q -v ON_ERROR_STOP=1 -c "$statement" || fail "ours: $statement"
    theirs -q -v ON_ERROR_STOP=1 -c "$statement" || fail "PostgreSQL: $statement"
done

# Each meta-command's whole output, byte for byte. \dt+ sizes are the engine's own estimate,
# so that column is blanked on both sides.
blank_size() { sed -E 's/\| *[0-9]+ (bytes|kB) *\|/| size |/'; }
for command in '\dt' '\di' '\dv' '\ds' '\dn' '\df' '\d parent' '\d child' '\d parent_names' \
    '\du admin' '\dt+' '\d late' '\dv+' '\dT'; do
    mine=$(ours -c "$command" 2>&1 | blank_size)
    expected=$(theirs -c "$command" 2>&1 | blank_size)
    [[ $mine == "$expected" ]] || fail "$command differs:
--- ours
$mine
--- PostgreSQL
$expected"
done

# \l: the name, owner and encoding of the database (locales depend on the host's cluster).
mine=$(ours -At -c '\l' | grep '^kivdb|' | cut -d'|' -f1-3)
expected=$(theirs -At -c '\l' | grep '^kivdb|' | cut -d'|' -f1-3)
[[ $mine == "$expected" ]] || fail "\\l: $mine vs $expected"

# The database named at connection is the one \l lists and current_database() answers (one
# store serves every name).
named() { PGPASSWORD=pw psql -X -w "host=127.0.0.1 port=$port user=admin dbname=shopdb sslmode=disable" "$@"; }
[[ $(named -At -c "SELECT current_database()") == shopdb ]] || fail "current_database() of shopdb"
named -At -c '\l' | grep -q '^shopdb|admin|UTF8' || fail "\l does not list shopdb: $(named -At -c '\l')"
[[ $(named -At -c "SELECT count(*) FROM parent") == 0 ]] || fail "shopdb is not the one store"

# A trigger shows under "Triggers:".
ours -q -c "CREATE TABLE audit_log (msg TEXT)" \
    -c "CREATE TRIGGER child_audit AFTER INSERT ON child FOR EACH ROW EXECUTE 'INSERT INTO audit_log VALUES (''x'')'" ||
    fail "trigger"
described=$(ours -c '\d child')
[[ $described == *"Triggers:"*"child_audit AFTER INSERT ON public.child"* ]] ||
    fail "\\d child without its trigger: $described"

# pgbench's check whether pgbench_accounts is partitioned: (schema position, NULL, 0).
partition_query="select o.n, p.partstrat, pg_catalog.count(i.inhparent) from pg_catalog.pg_class as c join pg_catalog.pg_namespace as n on (n.oid = c.relnamespace) cross join lateral (select pg_catalog.array_position(pg_catalog.current_schemas(true), n.nspname)) as o(n) left join pg_catalog.pg_partitioned_table as p on (p.partrelid = c.oid) left join pg_catalog.pg_inherits as i on (c.oid = i.inhparent) where c.relname = 'pgbench_accounts' and o.n is not null group by 1, 2 order by 1 asc limit 1"
ours -q -c "CREATE TABLE pgbench_accounts (aid INTEGER PRIMARY KEY, bid INTEGER, abalance INTEGER, filler CHAR(84))" ||
    fail "pgbench_accounts"
theirs -q -c "CREATE TABLE pgbench_accounts (aid INTEGER PRIMARY KEY, bid INTEGER, abalance INTEGER, filler CHAR(84))"
mine=$(ours -At -c "$partition_query" 2>&1)
expected=$(theirs -At -c "$partition_query" 2>&1)
[[ $mine == "$expected" && $mine == "2||0" ]] || fail "partition query: $mine vs $expected"
if command -v pgbench >/dev/null 2>&1; then
    export PGPASSWORD=pw
    pgbench -h 127.0.0.1 -p "$port" -U admin -i -s 1 kivdb >"$WORK/init.log" 2>&1 ||
        fail "pgbench -i: $(cat "$WORK/init.log")"
    pgbench -h 127.0.0.1 -p "$port" -U admin -c 2 -t 20 kivdb >"$WORK/run.log" 2>&1 ||
        fail "pgbench run: $(cat "$WORK/run.log")"
fi

# Driver-style look-ups: a has-table join over pg_class and pg_namespace, and a pg_type row.
has_table="SELECT c.relname FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = 'public' AND c.relname = 'child' AND c.relkind IN ('r', 'p')"
[[ $(ours -At -c "$has_table") == child ]] || fail "has-table join"
type_row="SELECT oid, typname, typlen FROM pg_catalog.pg_type WHERE typname = 'varchar'"
[[ $(ours -At -c "$type_row") == "$(theirs -At -c "$type_row")" ]] || fail "pg_type look-up"

# psql's + listings and \dx (whose one extension is our own) answer with PostgreSQL 15's
# column headers.
for listing in '\l+' '\dt+' '\di+' '\df+' '\d+ parent' '\dx' '\ds+' '\dn+'; do
    mine=$(ours -A -c "$listing" 2>&1 | sed -n 2p)
    expected=$(theirs -A -c "$listing" 2>&1 | sed -n 2p)
    [[ $mine == "$expected" ]] || fail "$listing headers: $mine vs $expected"
done

# The server values answer on the real door: the port really listened on.
[[ $(ours -At -c "SELECT inet_server_port()") == "$port" ]] || fail "inet_server_port"
echo "ok"
