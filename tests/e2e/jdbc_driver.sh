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

javac -cp "$jar" -d "$WORK" "$(dirname "$0")/JdbcDriver.java" \
    "$(dirname "$0")/JdbcExactNumbers.java" "$(dirname "$0")/JdbcExactTimes.java" \
    "$(dirname "$0")/JdbcParameters.java" "$(dirname "$0")/JdbcColumnSources.java" \
    "$(dirname "$0")/JdbcConnect.java" ||
    fail "javac"
java -cp "$jar:$WORK" JdbcDriver "$port" secret >"$WORK/jdbc.out" 2>&1 ||
    fail "jdbc: $(cat "$WORK/jdbc.out")"

# BigDecimal values and NUMERIC metadata read as PostgreSQL 15 gives them, when it is installed.
java -cp "$jar:$WORK" JdbcExactNumbers "$port" admin secret >"$WORK/exact.ours" 2>&1 ||
    fail "jdbc exact numbers: $(cat "$WORK/exact.ours")"
grep -q '^row 1 12345678901234567890.123456789 -1.2346 ' "$WORK/exact.ours" ||
    fail "jdbc exact numbers: $(cat "$WORK/exact.ours")"
# Timestamps with nanoseconds, OffsetDateTime and LocalTime in a Kolkata session.
times() { java -Duser.timezone=Asia/Kolkata -cp "$jar:$WORK" JdbcExactTimes "$@"; }
times "$port" admin secret >"$WORK/times.ours" 2>&1 || fail "jdbc times: $(cat "$WORK/times.ours")"
grep -q '^row 0 1 2024-05-01 13:45:06.123457 2024-01-15T18:00Z 13:45:06.123456 ' "$WORK/times.ours" ||
    fail "jdbc times: $(cat "$WORK/times.ours")"
# setDate sends a day with its zone ('2024-02-29 +05:30'), which a DATE reads as the day.
grep -q '^date 0 1 2024-02-29 2024-02-29 23:59:59.999999 ' "$WORK/times.ours" ||
    fail "jdbc dates: $(cat "$WORK/times.ours")"
if [[ -x $PG_BIN/initdb ]]; then
    start_postgres
    java -cp "$jar:$WORK" JdbcExactNumbers "$PG_PORT" postgres >"$WORK/exact.theirs" 2>&1 ||
        fail "jdbc exact numbers against PostgreSQL: $(cat "$WORK/exact.theirs")"
    diff "$WORK/exact.theirs" "$WORK/exact.ours" || fail "jdbc exact numbers differ"
    times "$PG_PORT" postgres >"$WORK/times.theirs" 2>&1 ||
        fail "jdbc times against PostgreSQL: $(cat "$WORK/times.theirs")"
    diff "$WORK/times.theirs" "$WORK/times.ours" || fail "jdbc times differ"
    # Parameters in the types pgjdbc declares, arrays through setArray, jsonb PGobjects.
    java -cp "$jar:$WORK" JdbcParameters "$port" admin secret >"$WORK/params.ours" 2>&1 ||
        fail "jdbc parameters: $(cat "$WORK/params.ours")"
    java -cp "$jar:$WORK" JdbcParameters "$PG_PORT" postgres >"$WORK/params.theirs" 2>&1 ||
        fail "jdbc parameters against PostgreSQL: $(cat "$WORK/params.theirs")"
    diff "$WORK/params.theirs" "$WORK/params.ours" || fail "jdbc parameters differ"
    # Serial, identity and plain columns, and computed ones, as ResultSetMetaData reads them.
    java -cp "$jar:$WORK" JdbcColumnSources "$port" admin secret >"$WORK/sources.ours" 2>&1 ||
        fail "jdbc column sources: $(cat "$WORK/sources.ours")"
    java -cp "$jar:$WORK" JdbcColumnSources "$PG_PORT" postgres >"$WORK/sources.theirs" 2>&1 ||
        fail "jdbc column sources against PostgreSQL: $(cat "$WORK/sources.theirs")"
    diff "$WORK/sources.theirs" "$WORK/sources.ours" || fail "jdbc column sources differ"
fi
echo "ok"
