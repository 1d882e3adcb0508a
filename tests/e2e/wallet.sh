# The encryption wallet through psql on fresh data directories: the file's bytes and mode, the
# pass phrase proof (checked with Python's PBKDF2), automatic opens by ROTATE ENCRYPTION KEY,
# column marks refused while the wallet is closed, pass phrases that do not open the wallet
# refused, and a short wallet that never opens.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config main "$port" 'admin_password = pw'
start_server main
sql() { run_psql "$port" admin pw disable -At "$@"; }
wallet="$WORK/main-data/.wallet_key"

[[ $(sql -c "ALTER SYSTEM SET WALLET OPEN 'secret'") == "ALTER SYSTEM — WALLET OPEN" ]] \
    || fail "wallet open tag"
[[ $(stat -c '%s %a' "$wallet") == "64 600" ]] || fail "wallet file: $(stat -c '%s %a' "$wallet")"
python3 - "$wallet" <<'PY' || fail "wallet key is not PBKDF2 of the pass phrase"
import hashlib, sys
data = open(sys.argv[1], "rb").read()
assert data[32:64] == hashlib.pbkdf2_hmac("sha256", b"secret", data[:32], 600000, 32)
PY
ls "$WORK/main-data" | grep -q "wallet_key.tmp" && fail "temporary wallet left behind"

sql -c "CREATE TABLE acct (id INTEGER PRIMARY KEY, card TEXT)" >/dev/null || fail "create"
[[ $(sql -c "ALTER TABLE acct ALTER COLUMN card SET ENCRYPTED") == "ALTER COLUMN SET ENCRYPTED" ]] \
    || fail "set encrypted while open"
[[ $(sql -c "ALTER SYSTEM SET WALLET CLOSE") == "ALTER SYSTEM — WALLET CLOSE" ]] || fail "close"
out=$(sql -c "ALTER TABLE acct ALTER COLUMN card SET ENCRYPTED" 2>&1) && fail "encrypted while closed"
[[ $out == *"TDE wallet must be OPEN before encrypting columns. Use ALTER SYSTEM SET WALLET OPEN."* ]] \
    || fail "closed-wallet message: $out"
out=$(sql -c "ROTATE ENCRYPTION KEY" 2>&1) && fail "rotation opened a wallet of another phrase"
[[ $out == *"TDE wallet could not be opened automatically. Use ALTER SYSTEM SET WALLET OPEN 'password'."* ]] \
    || fail "rotation message: $out"
out=$(sql -c "KEY ROTATION" 2>&1) && fail "key management with a closed wallet: $out"
[[ $out == *"TDE wallet could not be opened automatically."* ]] || fail "key management: $out"
# A wrong phrase is refused and keeps the status closed, the right one opens it again.
out=$(sql -c "ALTER SYSTEM SET WALLET OPEN 'wrong'" 2>&1) && fail "wrong phrase answered $out"
[[ $out == *"wallet could not be opened: wrong pass phrase"* ]] || fail "wrong phrase: $out"
sql -c "ROTATE ENCRYPTION KEY" >/dev/null 2>&1 && fail "opened by a wrong phrase"
sql -c "ALTER SYSTEM SET WALLET OPEN 'secret'" >/dev/null || fail "reopen"
[[ $(sql -c "ROTATE ENCRYPTION KEY") == "ROTATE ENCRYPTION KEY — checkpoint forced" ]] \
    || fail "rotation with the wallet open"
[[ $(sql -c "KEY ROTATION") == "KEY MANAGEMENT" ]] || fail "key management tag"

# A fresh directory: rotation creates the wallet for the automatic phrase and checkpoints.
port2=$(free_port)
write_config fresh "$port2" 'admin_password = pw'
start_server fresh
[[ $(run_psql "$port2" admin pw disable -At -c "ROTATE ENCRYPTION KEY") == \
    "ROTATE ENCRYPTION KEY — checkpoint forced" ]] || fail "rotation on a fresh directory"
python3 - "$WORK/fresh-data/.wallet_key" <<'PY' || fail "automatic wallet"
import hashlib, sys
data = open(sys.argv[1], "rb").read()
assert len(data) == 64
assert data[32:64] == hashlib.pbkdf2_hmac("sha256", b"quimbo", data[:32], 600000, 32)
PY
ls "$WORK/fresh-data" | grep -qi "checkpoint\|\.ckpt" || fail "no checkpoint file: $(ls "$WORK/fresh-data")"

# A 63-byte wallet stays untouched and never opens.
port3=$(free_port)
write_config short "$port3" 'admin_password = pw'
mkdir -p -m 700 "$WORK/short-data"
head -c 63 /dev/urandom >"$WORK/short-data/.wallet_key"
before=$(sha256sum <"$WORK/short-data/.wallet_key")
start_server short
run_psql "$port3" admin pw disable -At -c "ROTATE ENCRYPTION KEY" >/dev/null 2>&1 \
    && fail "a short wallet opened"
out=$(run_psql "$port3" admin pw disable -At -c "ALTER SYSTEM SET WALLET OPEN" 2>&1) \
    && fail "a short wallet opened with the default phrase"
[[ $out == *"wallet could not be opened: wallet file "*" is shorter than 64 bytes"* ]] \
    || fail "short wallet message: $out"
[[ $(sha256sum <"$WORK/short-data/.wallet_key") == "$before" ]] || fail "short wallet changed"
echo "ok"
