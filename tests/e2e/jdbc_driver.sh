# The PostgreSQL JDBC driver against the real server, as a Java program uses it. Skipped when
# no JDK or no driver jar (Debian's libpostgresql-jdbc-java) is installed.
source "$(dirname "$0")/lib.sh"

jar=${JDBC_JAR:-/usr/share/java/postgresql.jar}
if ! command -v javac >/dev/null 2>&1 || [[ ! -f $jar ]]; then
    echo "no JDK or no PostgreSQL JDBC driver"
    exit 77
fi

port=$(free_port)
write_config jdbc "$port" 'admin_password = secret' 'require_auth = on'
start_server jdbc

javac -d "$WORK" "$(dirname "$0")/JdbcDriver.java" || fail "javac"
java -cp "$jar:$WORK" JdbcDriver "$port" secret >"$WORK/jdbc.out" 2>&1 ||
    fail "jdbc: $(cat "$WORK/jdbc.out")"
echo "ok"
