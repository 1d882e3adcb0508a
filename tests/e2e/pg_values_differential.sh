# Values read as PostgreSQL 15 reads them: volatile calls once per row, boolean spellings, NaN
# and -0, float and date ranges, REAL's precision, AT TIME ZONE's types, date_trunc's units and
# NUMERIC roots, logarithms and powers, arrays in JSON, boolean casts, VALUES types, width_bucket,
# DISTINCT aggregates and bytes, compared through both protocols, bound parameters and
# COPY.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config pgvalues "$port" 'admin_password = secret' 'require_auth = off'
start_server pgvalues
start_postgres

python3 "$(dirname "$0")/pg_values_differential.py" "$port" "$PG_PORT" || fail "answers differ"
echo "ok"
