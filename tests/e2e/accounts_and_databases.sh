# Accounts, grants, policies, feature marks and databases over kill -9, SIGTERM and automatic
# checkpoints of the real server: everything recorded comes back as it was, every database with
# its own rows and keys, and no user's password reaches the data directory or the server's
# output in clear. Logins go by the administrator password whatever the user name.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config main "$port" 'admin_password = pw' '[performance]' 'checkpoint_interval = 20' 'checkpoint_wal_bytes = 0'
data="$WORK/main-data"
sql() { run_psql "$port" admin pw disable -q -t -A -v ON_ERROR_STOP=1 "$@"; }
secret='Bob-Plain-Secret-4711'

start_server main

sql <<SQL || fail "setup"
CREATE USER bob WITH PASSWORD '$secret';
CREATE USER carol NOLOGIN;
ALTER USER carol PASSWORD $secret;
CREATE TABLE accounts (id INTEGER PRIMARY KEY, owner TEXT);
INSERT INTO accounts VALUES (1, 'kivdb row');
GRANT SELECT ON accounts TO bob;
CREATE POLICY p ON accounts FOR SELECT TO bob USING (owner = current_user);
ALTER TABLE accounts ENABLE ROW LEVEL SECURITY;
ALTER TABLE accounts ALTER COLUMN owner DNA PROTECTED;
ALTER TABLE accounts ENCRYPT;
CREATE DATABASE shop;
USE shop;
CREATE TABLE accounts (id INTEGER, owner TEXT);
INSERT INTO accounts VALUES (1, 'shop row');
USE kivdb;
SQL

# Any user name logs in with the administrator password (bob's own is refused at the end: a
# failed login delays the next ones from this address).
[[ $(run_psql "$port" bob pw disable -t -A -c "SELECT 1") == 1 ]] || fail "login as bob"

# Enough statements for several automatic checkpoints, in both databases.
{
    for i in $(seq 2 40); do echo "INSERT INTO accounts VALUES ($i, 'k$i');"; done
    echo "USE shop;"
    for i in $(seq 2 40); do echo "INSERT INTO accounts VALUES (1, 's$i');"; done
} | sql || fail "writes past the checkpoint interval"
# The checkpoint thread writes them a moment after the statement that crossed the interval.
retry_until "no automatic checkpoint" test -f "$data/kivdb.checkpoint"
shop_checkpoint() { compgen -G "$data/databases/*.checkpoint" >/dev/null; }
retry_until "no checkpoint of database shop" shop_checkpoint

check_state() {
    local when=$1
    [[ $(sql -c "SHOW DATABASES" | tr '\n' ' ') == "kivdb shop (current) " ]] \
        || fail "$when: databases"
    [[ $(sql -c "SELECT COUNT(*) FROM accounts WHERE id = 1") == 40 ]] || fail "$when: shop rows"
    sql -c "INSERT INTO accounts VALUES (1, 'shop again')" >/dev/null || fail "$when: shop key"
    sql -c "DELETE FROM accounts WHERE owner = 'shop again'" >/dev/null
    sql -c "USE kivdb" >/dev/null
    [[ $(sql -c "SELECT owner FROM accounts WHERE id = 1") == "kivdb row" ]] \
        || fail "$when: kivdb row"
    [[ $(sql -c "SELECT COUNT(*) FROM accounts") == 40 ]] || fail "$when: kivdb rows"
    if sql -c "INSERT INTO accounts VALUES (1, 'dup')" 2>/dev/null; then
        fail "$when: kivdb primary key lost"
    fi
    for user in bob carol; do
        [[ $(sql -c "CREATE USER $user" 2>&1 || true) == *"User '$user' already exists"* ]] \
            || fail "$when: account $user"
    done
    sql -c "USE shop" >/dev/null
    grep -q "replayed statement failed" "$WORK/main.err" && fail "$when: a replayed statement failed"
    return 0
}

kill -KILL "$LAST_PID"
wait "$LAST_PID" 2>/dev/null || true
start_server main
check_state "after kill -9"

kill -TERM "$LAST_PID"
wait "$LAST_PID" || fail "exit status after SIGTERM"
start_server main
check_state "after SIGTERM"

# The password never appears in clear; the log holds bob's verifier instead.
if grep -r -a -l -- "$secret" "$data" "$WORK"/*.out "$WORK"/*.err; then
    fail "a plain password reached the data directory or the output"
fi
grep -r -a -q 'CREATE USER bob .*PASSWORD .SCRAM-SHA-256\$4096:' "$data/wal" \
    || fail "the log does not hold bob's verifier"
[[ $(run_psql "$port" carol pw disable -t -A -c "SELECT 1") == 1 ]] || fail "login as carol"
if run_psql "$port" bob "$secret" disable -t -A -c "SELECT 1" 2>/dev/null; then
    fail "bob's own password was accepted"
fi
echo "ok"
