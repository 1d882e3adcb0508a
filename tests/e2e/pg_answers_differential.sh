# Answers as PostgreSQL 15 gives them: jsonb documents equal by value under DISTINCT ON and
# GROUP BY, WITH ORDINALITY over every table function, arrays keeping their written bounds,
# set-returning items run in lockstep, times of day moved around the clock, and the parameter and
# column types announced for parameters no client declared.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config pganswers "$port" 'admin_password = secret' 'require_auth = off'
start_server pganswers
start_postgres

python3 "$(dirname "$0")/pg_answers_differential.py" "$port" "$PG_PORT" || fail "answers differ"
# node-postgres's own values (an array as {"1","2"}, a number bare) read through those types.
if command -v node >/dev/null 2>&1 && [[ -d $(dirname "$0")/node/node_modules/pg ]]; then
    node "$(dirname "$0")/node/parameter_types_node.js" "$port" "$PG_PORT" || fail "node-postgres"
fi
echo "ok"
