# GRANT and REVOKE name the relation before the grantee, as PostgreSQL 15 does: a relation that
# does not exist is refused with 42P01 (and nothing recorded), one that exists is granted to a
# grantee whose name needs quoting. The same script through psql on both; what psql prints
# (errors with their SQLSTATE, command tags) must be the same.
source "$(dirname "$0")/lib.sh"

start_postgres
port=$(free_port)
write_config grants "$port" 'admin_password = pw'
start_server grants

setup='CREATE TABLE items (a int); CREATE ROLE ok; CREATE ROLE "o'"'"'k"; CREATE ROLE "sales team"'
script=$(cat <<'SQL'
\set VERBOSITY verbose
GRANT SELECT ON no_such_table TO nobody;
GRANT SELECT ON no_such_table TO ok;
GRANT ALL PRIVILEGES ON TABLE no_such_table TO "o'k";
REVOKE SELECT ON no_such_table FROM ok;
GRANT SELECT ON items TO "o'k";
GRANT INSERT, UPDATE ON TABLE items TO "sales team";
REVOKE UPDATE ON items FROM "sales team";
SQL
)
# psql's verbose errors carry a LOCATION line naming PostgreSQL's own source; it is left out.
run() {
    psql -X -w -q -d "$1" -c "$setup" >/dev/null || fail "setup on $1"
    psql -X -w -d "$1" 2>&1 <<<"$script" | grep -v '^LOCATION:'
}
ours=$(run "host=127.0.0.1 port=$port user=admin password=pw dbname=kivdb sslmode=disable")
theirs=$(run "host=127.0.0.1 port=$PG_PORT user=postgres dbname=kivdb")
[[ $ours == "$theirs" ]] || fail "answers differ:"$'\n'"ours:"$'\n'"$ours"$'\n'"PostgreSQL:"$'\n'"$theirs"
grep -q '42P01: relation "no_such_table" does not exist' <<<"$ours" || fail "no refusal: $ours"
# Nothing was recorded on the relation that does not exist; the quoted grantees hold theirs.
[[ $(run_psql "$port" admin pw disable -tA -c "SELECT grantee || ':' || privilege FROM DBA_TAB_PRIVS ORDER BY 1") == \
    "o'k:SELECT"$'\n'"sales team:INSERT" ]] ||
    fail "recorded: $(run_psql "$port" admin pw disable -tA -c 'SELECT * FROM DBA_TAB_PRIVS')"
echo ok
