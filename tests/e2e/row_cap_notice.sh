# The row cap at the PostgreSQL door: a capped result tells the client with a WARNING notice and
# keeps its statement's own tag, through the raw protocol and through psql.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config rowcap "$port" 'admin_password = secret' 'require_auth = off'
start_server rowcap

python3 "$(dirname "$0")/row_cap_notice.py" "$port" || fail "row cap notice"

out=$(run_psql "$port" u x disable -At -c "SET max_result_rows = 2; VALUES (1), (2), (3)" 2>&1) ||
    fail "psql: $out"
expected="WARNING:  Result truncated from 3 to 2 rows (max_result_rows=2). Use LIMIT or SET max_result_rows to adjust."
[[ $out == *"$expected"* ]] || fail "psql shows no warning: $out"
[[ $(grep -c '^[0-9]$' <<<"$out") -eq 2 ]] || fail "psql rows: $out"
echo "ok"
