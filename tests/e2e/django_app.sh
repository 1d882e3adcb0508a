# A Django application against the server: migrations, models with relations, JSON and
# time-zone-aware datetimes through the ORM, and inspectdb (over array columns too, whose models
# must equal PostgreSQL's). The same script first runs against a throw-away PostgreSQL 15, so
# that what it expects is what PostgreSQL answers.
source "$(dirname "$0")/lib.sh"

python=$(python_with django) || { echo "Django not installed"; exit 77; }
"$python" -c 'import psycopg2' 2>/dev/null || { echo "psycopg2 not installed"; exit 77; }
start_postgres
"$python" "$(dirname "$0")/django_app.py" "$PG_PORT" postgres unused "$WORK/pg-app" >&2 ||
    fail "the application on PostgreSQL"

port=$(free_port)
write_config main "$port" 'admin_password = pw'
start_server main
"$python" "$(dirname "$0")/django_app.py" "$port" admin pw "$WORK/app" || fail "Django"
diff -u "$WORK/pg-app/ledger_models.py" "$WORK/app/ledger_models.py" >&2 ||
    fail "inspectdb over array columns differs from PostgreSQL's"
echo "ok"
