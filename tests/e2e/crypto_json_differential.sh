# Digests, encodings, password hashes, PGP messages and JSON functions against PostgreSQL 15
# with pgcrypto: equal values for the same calls, hashes and messages made by one side
# verified and decrypted by the other, and QorkivDB's PGP messages read by gpg.
source "$(dirname "$0")/lib.sh"

command -v gpg >/dev/null 2>&1 || { echo "gpg not installed"; exit 77; }
port=$(free_port)
write_config cj "$port" 'admin_password = secret' 'require_auth = off'
start_server cj
start_postgres

python3 "$(dirname "$0")/crypto_json_differential.py" "$port" "$PG_PORT" "$WORK" ||
    fail "results differ"
echo "ok"
