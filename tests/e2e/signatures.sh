# Post-quantum signatures through real sessions, on the Zepharine workers' threads: the process
# key is stable within a run and new after a restart, and a signature of an earlier run still
# verifies when that run's public key is passed explicitly.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config main "$port" 'admin_password = pw' '[performance]' 'zepharine_workers = 3'
start_server main
sql() { run_psql "$port" admin pw disable -At "$@"; }

key=$(sql -c "SELECT DILITHIUM3_PUBKEY()") || fail "pubkey"
[[ ${#key} == 3904 && $key =~ ^[0-9a-f]+$ ]] || fail "pubkey shape: ${#key}"
[[ $(sql -c "SELECT DILITHIUM3_KEYGEN()") == "$key" ]] || fail "keygen differs from pubkey"
sig=$(sql -c "SELECT DILITHIUM3_SIGN('abc')") || fail "sign"
[[ ${#sig} == 6586 && $(sql -c "SELECT DILITHIUM3_SIGN('abc')") == "$sig" ]] || fail "sign twice"

sql -c "CREATE TABLE m (id INTEGER PRIMARY KEY, msg TEXT)" >/dev/null || fail "create"
sql -c "INSERT INTO m VALUES (1, 'abc'), (2, 'abd')" >/dev/null || fail "insert"
[[ $(sql -c "SELECT id, DILITHIUM3_VERIFY(msg, '$sig') FROM m ORDER BY id") == $'1|t\n2|f' ]] \
    || fail "verify over a table"

kill -TERM "$LAST_PID"
wait "$LAST_PID" || true
start_server main
[[ $(sql -c "SELECT DILITHIUM3_PUBKEY()") != "$key" ]] || fail "same key after restart"
[[ $(sql -c "SELECT DILITHIUM3_VERIFY('abc', '$sig')") == false ]] || fail "old signature, new key"
[[ $(sql -c "SELECT DILITHIUM3_VERIFY('abc', '$sig', '$key')") == true ]] \
    || fail "old signature with its own key"
echo "ok"
