# A new user's first runs: the generated administrator password lasts across restarts and the
# lines the server prints for it configure it; the banner's psql command connects; every door,
# the console and the UDP channel listen on loopback only, until listen_address and studio_bind
# open them to every address.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
rest=$(free_port) mysql=$(free_port) redis=$(free_port) tns=$(free_port) mongo=$(free_port)
tds=$(free_port) udp=$(free_port --udp)
doors=('[doors]' "rest_port = $rest" "mysql_port = $mysql" "redis_ports = $redis"
    "tns_ports = $tns" "mongo_ports = $mongo" "tds_ports = $tds" '[kivpump]' "udp_port = $udp")
write_config first "$port" "${doors[@]}"
start_server first
wait_for_listeners first "$rest" "$mysql" "$redis" "$tns" "$mongo" "$tds"
wait_for_line "$WORK/first.out" '\[STUDIO\] Listening on http://localhost:'
wait_for_line "$WORK/first.err" "\[KIVPUMP-UDP\] Listening on UDP port $udp"
studio=$(grep -o 'Listening on http://localhost:[0-9]*' "$WORK/first.out" | grep -o '[0-9]*$')

# The password, shown once with the two lines that configure it; kept only as a verifier.
password=$(sed -n 's/^\[VELTRA\] Generated admin password: \(.*\)$/\1/p' "$WORK/first.err")
[[ $password =~ ^[ABCDEFGHJKLMNPQRSTUVWXYZabcdefghjkmnpqrstuvwxyz2-9]{12}$ ]] || fail "password '$password'"
grep -A2 -x '\[VELTRA\] To set it in the configuration file, add these two lines to kivdb.conf:' \
    "$WORK/first.err" | tail -2 >"$WORK/pasted.lines"
[[ $(cat "$WORK/pasted.lines") == "[security]"$'\n'"admin_password = \"$password\"" ]] ||
    fail "configuration lines: $(cat "$WORK/pasted.lines")"
! grep -q 'qorsql\|admin_password_sha256\|delete the file' "$WORK/first.out" "$WORK/first.err" ||
    fail "advice the server does not follow"
kept="$WORK/first-data/.admin_password"
[[ $(stat -c %a "$kept") == 600 ]] || fail "kept password file mode"
grep -q '^admin_password = "SCRAM-SHA-256\$4096:' "$kept" || fail "no verifier in $kept"
! grep -q "$password" "$kept" || fail "the password itself is in $kept"
! grep -q "$(printf '%s' "$password" | sha256sum | cut -d' ' -f1)" "$kept" || fail "digest in $kept"

# The banner's command connects, as printed.
connect=$(sed -n 's/^\[QORDB\] Connect: //p' "$WORK/first.out")
[[ $connect == "psql \"host=127.0.0.1 port=$port user=admin\"" ]] || fail "connect line '$connect'"
[[ $(PGPASSWORD=$password eval "$connect -X -w -tAc 'SELECT 1'") == 1 ]] || fail "banner's psql"

# Loopback only: every TCP door and the UDP channel.
listeners() { ss -Hltn; ss -Hlun; }
for p in "$port" "$studio" "$rest" "$mysql" "$redis" "$tns" "$mongo" "$tds" "$udp"; do
    local_addresses=$(listeners | awk -v p=":$p" '$4 ~ p"$" {print $4}')
    [[ $local_addresses == "127.0.0.1:$p" ]] || fail "port $p listens on '$local_addresses'"
done

# Restart: no new password; the first one still logs in, a wrong one does not.
kill -TERM "$LAST_PID"
wait "$LAST_PID" || true
start_server first
! grep -q 'Generated admin password' "$WORK/first.err" || fail "a new password at the restart"
run_psql "$port" anyone "$password" require -tAc 'SELECT 2' | grep -qx 2 || fail "login after restart"
curl -s -H "X-Api-Key: $password" "http://127.0.0.1:$rest/sql" -d 'SELECT 4' | grep -q 4 ||
    fail "the REST door with the kept password"
! run_psql "$port" anyone wrong-password require -tAc 'SELECT 3' 2>/dev/null || fail "wrong password"

# The pasted lines configure the password on a server without the kept file; with every door
# opened to every address.
kill -TERM "$LAST_PID"
wait "$LAST_PID" || true
write_config open "$port" "${doors[@]}" '[server]' 'listen_address = *' 'studio_bind = *'
sed -i '/^\[security\]$/d' "$WORK/open.conf"
cat "$WORK/pasted.lines" >>"$WORK/open.conf"
start_server open
wait_for_listeners open "$rest" "$mysql" "$redis" "$tns" "$mongo" "$tds"
wait_for_line "$WORK/open.err" "\[KIVPUMP-UDP\] Listening on UDP port $udp"
wait_for_line "$WORK/open.out" '\[STUDIO\] Listening on http://localhost:'
studio=$(grep -o 'Listening on http://localhost:[0-9]*' "$WORK/open.out" | grep -o '[0-9]*$')
! grep -q 'Generated admin password' "$WORK/open.err" || fail "a password was generated"
[[ ! -e $WORK/open-data/.admin_password ]] || fail "a configured password was kept"
run_psql "$port" anyone "$password" require -tAc 'SELECT 5' | grep -qx 5 || fail "pasted lines"
for p in "$port" "$studio" "$rest" "$mysql" "$redis" "$tns" "$mongo" "$tds" "$udp"; do
    local_addresses=$(listeners | awk -v p=":$p" '$4 ~ p"$" {print $4}')
    [[ $local_addresses =~ ^(\*|0\.0\.0\.0|\[::\]):$p$ ]] || fail "port $p listens on '$local_addresses'"
done
echo "ok"
