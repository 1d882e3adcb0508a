# An administrator password configured as a SCRAM verifier: REST keys and Redis AUTH are checked
# against it (the verifier text itself is no password), and MySQL logins are refused with a
# start-up line saying why.
source "$(dirname "$0")/lib.sh"
for tool in mariadb redis-cli curl; do
    command -v "$tool" >/dev/null || { echo "$tool not installed"; exit 77; }
done

verifier=$(python3 -c '
import base64, hashlib, hmac
salt = b"0123456789abcdef"
salted = hashlib.pbkdf2_hmac("sha256", b"hunter2", salt, 4096)
client_key = hmac.new(salted, b"Client Key", hashlib.sha256).digest()
server_key = hmac.new(salted, b"Server Key", hashlib.sha256).digest()
b64 = lambda b: base64.b64encode(b).decode()
print("SCRAM-SHA-256$4096:%s$%s:%s" % (b64(salt), b64(hashlib.sha256(client_key).digest()), b64(server_key)))')

port=$(free_port)
my=$(free_port)
rd=$(free_port)
rest=$(free_port)
write_config vf "$port" "admin_password = \"$verifier\"" '[doors]' "mysql_port = $my" \
    "redis_ports = $rd" "rest_port = $rest"
start_server vf
wait_for_listeners vf "$my" "$rd" "$rest"
grep -q "^\[MYSQL\] .*SCRAM verifier.*refused" "$WORK/vf.out" || fail "no start-up line for MySQL"

out=$(curl -s -H 'X-Api-Key: hunter2' -d 'SELECT 1' "http://127.0.0.1:$rest/sql")
[[ $out == *'"rows":[[1]]'* ]] || fail "REST with the password: $out"
[[ $(redis-cli -p "$rd" AUTH hunter2) == OK ]] || fail "Redis AUTH with the password"
out=$(mariadb -h 127.0.0.1 -P "$my" -u u -phunter2 -e 'SELECT 1' 2>&1) && fail "MySQL login accepted"
[[ $out == *"ERROR 1045 (28000): Access denied"* ]] || fail "MySQL: $out"
# Refusing a login that cannot be checked is no failure of the client's.
if grep -q "Auth failure" "$WORK/vf.err"; then fail "MySQL refusal counted at the gate"; fi

out=$(curl -s -w ' %{http_code}' -H "X-Api-Key: $verifier" -d 'SELECT 1' "http://127.0.0.1:$rest/sql")
[[ $out == *' 401' ]] || fail "the verifier text opened REST: $out"
echo ok
