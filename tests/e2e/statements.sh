# Statements over the simple query protocol: results, failed statements with their SQLSTATE,
# several statements in one message, and an empty query.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config stmt "$port" 'admin_password = secret' 'require_auth = off'
start_server stmt

# Authentication off: any password, no SCRAM exchange.
run_psql "$port" anyone ignored disable -c '\conninfo' >/dev/null || fail "login without auth"

out=$(run_psql "$port" u x disable -c "SET max_result_rows = 10; SET max_result_rows = 0" 2>&1) || true
if [[ $out == *ERROR* ]]; then
    # The engine refuses the statement: the refusal must carry SQLSTATE 42000.
    verbose=$(run_psql "$port" u x disable -v VERBOSITY=verbose -c "SET max_result_rows = 10" 2>&1) || true
    [[ $verbose == *"ERROR:  42000:"* ]] || fail "no SQLSTATE 42000: $verbose"
else
    [[ $out == *SET* ]] || fail "SET not answered: $out"
fi

# A failed statement does not end the session: psql goes on with the next command.
out=$(run_psql "$port" u x disable -v VERBOSITY=verbose -c "THIS IS NOT SQL" -c '\echo still-here' 2>&1) || true
[[ $out == *"ERROR:  42601:"* ]] || fail "no error for a bad statement: $out"
[[ $out == *still-here* ]] || fail "session ended after an error: $out"

# An empty query is answered (EmptyQueryResponse) and the session stays usable.
out=$(run_psql "$port" u x disable -c ";" -c '\echo after-empty' 2>&1) || fail "empty query: $out"
[[ $out == *after-empty* ]] || fail "empty query: $out"

# Secrets never reach the log in clear, even from a failing statement.
run_psql "$port" u x disable -c "CREATE USER bob PASSWORD 'topsecret'" >/dev/null 2>&1 || true
if grep -q topsecret "$WORK"/stmt.*; then fail "secret in the log"; fi
echo "ok"
