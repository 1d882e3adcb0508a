# Password authentication for any user name, refusal of a wrong password, and TLS sessions.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config auth "$port" 'admin_password = "pa ss#word"'
start_server auth
grep -q "\[TLS\] PG wire TLS enabled" "$WORK/auth.out" || fail "TLS not enabled"
[[ $(stat -c %a "$WORK/auth-tls/server.key") == 600 ]] || fail "key file mode"

for user in alice bob; do
    info=$(run_psql "$port" "$user" "pa ss#word" disable -c '\conninfo') || fail "login as $user"
    [[ $info == *"as user \"$user\""* ]] || fail "conninfo for $user: $info"
done
grep -q "SCRAM-SHA-256 authentication successful for user: alice" "$WORK/auth.err" || fail "no success line"

for mode in require prefer; do
    info=$(run_psql "$port" carol "pa ss#word" "$mode" -c '\conninfo') || fail "TLS login ($mode)"
    [[ $info == *"SSL connection (protocol: TLS"* ]] || fail "not TLS with sslmode=$mode: $info"
done

if out=$(run_psql "$port" dave "wrong" disable -c '\conninfo' 2>&1); then
    fail "wrong password accepted"
fi
[[ $out == *"password authentication failed"* ]] || fail "wrong password message: $out"
wait_for_line "$WORK/auth.err" "\[SEC-6\] Auth failure #1 from 127.0.0.1"
echo "ok"
