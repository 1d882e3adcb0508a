# The SQL people write every day, answered as PostgreSQL 15 answers it: array subscripts, bare
# aliases, SERIAL sequences, identity columns, recursive column lists, JSON operators, command
# tags and error positions, compared through both protocols; then psql draws its caret.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config everyday "$port" 'admin_password = secret' 'require_auth = off'
start_server everyday
start_postgres

python3 "$(dirname "$0")/everyday_sql_differential.py" "$port" "$PG_PORT" || fail "answers differ"

# psql shows the statement with a caret under the word it could not read.
out=$(run_psql "$port" u secret disable -c "SELEC * FROM orders" 2>&1) && fail "SELEC accepted"
grep -q 'ERROR:  syntax error at or near "SELEC"' <<<"$out" || fail "syntax error message: $out"
grep -q '^LINE 1: SELEC \* FROM orders$' <<<"$out" || fail "statement line: $out"
grep -q '^        \^$' <<<"$out" || fail "caret under SELEC: $out"
echo "ok"
