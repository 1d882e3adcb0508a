# SQLAlchemy's ORM and Core through psycopg2 against the server: declarative models, one-to-many
# and many-to-one relationships loaded lazily, by selectin and joined, cascade delete,
# reflection and a result streamed through a server-side cursor.
source "$(dirname "$0")/lib.sh"

python=$(psycopg2_python) || { echo "psycopg2 not installed"; exit 77; }
"$python" -c 'import sqlalchemy' 2>/dev/null || { echo "SQLAlchemy not installed"; exit 77; }
port=$(free_port)
write_config main "$port" 'admin_password = pw'
start_server main

"$python" "$(dirname "$0")/sqlalchemy_orm.py" "$port" || fail "SQLAlchemy"
echo "ok"
