// Parameters in the types pgjdbc declares for them, each used where a typed value is used: in
// operators, function arguments and the select list; arrays bound with setArray (sent in
// binary, and as text with binaryTransfer=false), jsonb and interval PGobjects (the driver
// looks their types up in pg_type), dates, timestamps, times, booleans, floats and uuids, and
// values a declared type refuses. Prints one line per case (the column's type name, the value
// read back and its Java class, or the SQLSTATE) for the test to compare with PostgreSQL's.
// Usage: java -cp postgresql.jar:. JdbcParameters PORT USER PASSWORD
import java.math.BigDecimal;
import java.sql.Array;
import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.PreparedStatement;
import java.sql.ResultSet;
import java.sql.SQLException;
import java.sql.Statement;
import java.time.LocalDate;
import java.time.LocalDateTime;
import java.time.LocalTime;
import java.time.OffsetDateTime;
import java.time.ZoneOffset;
import java.util.Arrays;
import java.util.Properties;
import java.util.UUID;
import org.postgresql.util.PGInterval;
import org.postgresql.util.PGobject;

public class JdbcParameters {
    interface Binder {
        void bind(Connection c, PreparedStatement p) throws SQLException;
    }

    static PGobject object(String type, String value) throws SQLException {
        PGobject o = new PGobject();
        o.setType(type);
        o.setValue(value);
        return o;
    }

    static String describe(Object value) throws SQLException {
        if (value == null) return "null";
        if (value instanceof Array) {
            Object[] items = (Object[]) ((Array) value).getArray();
            StringBuilder out = new StringBuilder("[");
            for (Object item : items) {
                out.append(item == null ? "null"
                        : item instanceof Object[] ? Arrays.deepToString((Object[]) item)
                        : item + "/" + item.getClass().getSimpleName())
                    .append(';');
            }
            return out + "]";
        }
        return value + "/" + value.getClass().getSimpleName();
    }

    // Runs one statement twice (the second run past a prepare threshold of 1) and prints what
    // the driver reads back, or the SQLSTATE.
    static void run(Connection c, String label, String sql, Binder binder) throws SQLException {
        for (int round = 0; round < 2; round++) {
            StringBuilder line = new StringBuilder(label + " " + round + ":");
            try (PreparedStatement p = c.prepareStatement(sql)) {
                binder.bind(c, p);
                try (ResultSet rs = p.executeQuery()) {
                    int n = rs.getMetaData().getColumnCount();
                    while (rs.next()) {
                        for (int i = 1; i <= n; i++) {
                            line.append(' ').append(rs.getMetaData().getColumnTypeName(i))
                                .append('=').append(rs.getString(i)).append(" (")
                                .append(describe(rs.getObject(i))).append(')');
                        }
                    }
                }
            } catch (SQLException e) {
                line.append(" error ").append(e.getSQLState());
            }
            System.out.println(line);
        }
    }

    static void cases(Connection c) throws SQLException {
        LocalDateTime at = LocalDateTime.of(2024, 1, 31, 23, 30, 15, 250000000);
        run(c, "timestamp+interval", "SELECT ? + INTERVAL '1 hour'", (k, p) -> p.setObject(1, at));
        run(c, "timestamp", "SELECT ?", (k, p) -> p.setObject(1, at));
        run(c, "date+1", "SELECT ? + 1", (k, p) -> p.setObject(1, LocalDate.of(2024, 2, 28)));
        run(c, "date-date", "SELECT ? - DATE '2024-01-01'",
            (k, p) -> p.setObject(1, LocalDate.of(2024, 3, 1)));
        run(c, "extract", "SELECT extract(dow FROM ?)",
            (k, p) -> p.setObject(1, LocalDate.of(2024, 3, 1)));
        run(c, "timestamptz-interval", "SELECT ? - INTERVAL '1 day'",
            (k, p) -> p.setObject(1, OffsetDateTime.of(at, ZoneOffset.ofHours(2))));
        run(c, "time+interval", "SELECT ? + INTERVAL '45 minutes'",
            (k, p) -> p.setObject(1, LocalTime.of(23, 30)));
        run(c, "bool", "SELECT ?", (k, p) -> p.setBoolean(1, true));
        run(c, "not bool", "SELECT NOT ?, ? AND true", (k, p) -> {
            p.setBoolean(1, true);
            p.setBoolean(2, false);
        });
        // setString declares varchar: a string wherever it is used, never a number.
        run(c, "varchar", "SELECT ?, ? || '!', length(?)", (k, p) -> {
            p.setString(1, "abc");
            p.setString(2, "abc");
            p.setString(3, "abc");
        });
        run(c, "varchar=int", "SELECT ? = 1", (k, p) -> p.setString(1, "1"));
        run(c, "varchar+int", "SELECT ? + 1", (k, p) -> p.setString(1, "1"));
        run(c, "varchar cast", "SELECT ?::int + 1, ?::date", (k, p) -> {
            p.setString(1, "41");
            p.setString(2, "2024-02-29");
        });
        run(c, "round float8", "SELECT round(?)", (k, p) -> p.setDouble(1, 2.5));
        run(c, "float8", "SELECT ?, ? * 3", (k, p) -> {
            p.setDouble(1, 0.1);
            p.setDouble(2, 0.1);
        });
        run(c, "float4", "SELECT ? * 2", (k, p) -> p.setFloat(1, 1.25f));
        run(c, "int8", "SELECT ?, ? + 1", (k, p) -> {
            p.setLong(1, 5);
            p.setLong(2, 9000000000L);
        });
        run(c, "int2", "SELECT ?", (k, p) -> p.setShort(1, (short) 7));
        run(c, "numeric", "SELECT ? / 2, round(?)", (k, p) -> {
            p.setBigDecimal(1, new BigDecimal("5"));
            p.setBigDecimal(2, new BigDecimal("2.5"));
        });
        run(c, "limit", "SELECT x FROM generate_series(1, 5) AS g(x) ORDER BY x LIMIT ? OFFSET ?",
            (k, p) -> {
                p.setLong(1, 2);
                p.setInt(2, 1);
            });
        UUID id = UUID.fromString("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11");
        run(c, "uuid", "SELECT ?, ?::text", (k, p) -> {
            p.setObject(1, id);
            p.setObject(2, id);
        });
        run(c, "interval", "SELECT ?, ? * 2", (k, p) -> {
            p.setObject(1, new PGInterval("1 day 02:00:00"));
            p.setObject(2, new PGInterval("1 mon 3 days"));
        });
        run(c, "jsonb", "SELECT ?, ? || '{\"z\": 0}', ? -> 'a'", (k, p) -> {
            p.setObject(1, object("jsonb", "{\"b\": [1, 2], \"a\": 1}"));
            p.setObject(2, object("jsonb", "{\"a\": 1}"));
            p.setObject(3, object("jsonb", "{\"a\": {\"x\": true}}"));
        });
        run(c, "json", "SELECT ?, ? -> 'a'", (k, p) -> {
            p.setObject(1, object("json", "{\"b\": 1,  \"a\": 2}"));
            p.setObject(2, object("json", "{\"a\": [3]}"));
        });
        run(c, "int4[]", "SELECT ?, ? || 9, array_length(?, 1), 2 = ANY(?)", (k, p) -> {
            for (int i = 1; i <= 4; i++) p.setArray(i, k.createArrayOf("int4", new Integer[] {1, 2, 3}));
        });
        run(c, "int4[] null", "SELECT ?", (k, p) -> p.setArray(1,
            k.createArrayOf("int4", new Integer[] {1, null, -2147483648})));
        run(c, "int4[] empty", "SELECT ?, cardinality(?)", (k, p) -> {
            p.setArray(1, k.createArrayOf("int4", new Integer[] {}));
            p.setArray(2, k.createArrayOf("int4", new Integer[] {}));
        });
        run(c, "text[]", "SELECT ?, array_to_string(?, '|', '*')", (k, p) -> {
            String[] words = {"a", "b c", null, "NULL", "q\"x", "", "{}", "back\\slash"};
            p.setArray(1, k.createArrayOf("text", words));
            p.setArray(2, k.createArrayOf("text", words));
        });
        run(c, "int8[] float8[]", "SELECT ?, ?", (k, p) -> {
            p.setArray(1, k.createArrayOf("int8", new Long[] {9000000000L, -1L}));
            p.setArray(2, k.createArrayOf("float8", new Double[] {1.5, -0.25}));
        });
        run(c, "int2[] bool[] varchar[]", "SELECT ?, ?, ?", (k, p) -> {
            p.setArray(1, k.createArrayOf("int2", new Short[] {1, 2}));
            p.setArray(2, k.createArrayOf("bool", new Boolean[] {true, false}));
            p.setArray(3, k.createArrayOf("varchar", new String[] {"x", "y z"}));
        });
        run(c, "2d int4[]", "SELECT ?", (k, p) -> p.setArray(1,
            k.createArrayOf("int4", new Integer[][] {{1, 2}, {3, 4}})));
        run(c, "bad int2", "SELECT ?", (k, p) -> p.setObject(1, object("int2", "x")));
        run(c, "bad uuid", "SELECT ?", (k, p) -> p.setObject(1, object("uuid", "nope")));
        run(c, "bad date", "SELECT ?", (k, p) -> p.setObject(1, object("date", "2024-02-30")));
        run(c, "bad int4[]", "SELECT ?", (k, p) -> p.setObject(1, object("_int4", "{a}")));
    }

    // Arrays and jsonb stored through setArray and PGobject, and found again by them.
    static void stored(Connection c) throws SQLException {
        try (Statement s = c.createStatement()) {
            s.execute("DROP TABLE IF EXISTS jp_rows");
            s.execute("CREATE TABLE jp_rows (id INTEGER PRIMARY KEY, nums INTEGER[], words TEXT[], "
                + "doc JSONB, at TIMESTAMP, ok BOOLEAN, ratio DOUBLE PRECISION, uid UUID)");
        }
        try (PreparedStatement p =
                 c.prepareStatement("INSERT INTO jp_rows VALUES (?, ?, ?, ?, ?, ?, ?, ?)")) {
            for (int i = 1; i <= 3; i++) {
                p.setInt(1, i);
                p.setArray(2, c.createArrayOf("int4", new Integer[] {i, i * 10, null}));
                p.setArray(3, c.createArrayOf("text", new String[] {"w" + i, "x y"}));
                p.setObject(4, object("jsonb", "{\"n\": " + i + ", \"tags\": [\"a\"]}"));
                p.setObject(5, LocalDateTime.of(2024, 5, i, 10, 0));
                p.setBoolean(6, i % 2 == 1);
                p.setDouble(7, i / 4.0);
                p.setObject(8, UUID.fromString("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a1" + i));
                p.executeUpdate();
            }
        }
        run(c, "stored", "SELECT id, nums, words, doc, at, ok, ratio, uid FROM jp_rows "
            + "WHERE nums = ? OR doc @> ? OR (at > ? AND ok = ?) ORDER BY id", (k, p) -> {
                p.setArray(1, k.createArrayOf("int4", new Integer[] {1, 10, null}));
                p.setObject(2, object("jsonb", "{\"n\": 2}"));
                p.setObject(3, LocalDateTime.of(2024, 5, 2, 12, 0));
                p.setBoolean(4, true);
            });
        run(c, "stored any", "SELECT id FROM jp_rows WHERE 20 = ANY(nums) OR uid = ? ORDER BY id",
            (k, p) -> p.setObject(1, UUID.fromString("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a13")));
    }

    public static void main(String[] args) throws Exception {
        for (String binary : new String[] {"true", "false"}) {
            Properties props = new Properties();
            props.setProperty("user", args[1]);
            props.setProperty("password", args.length > 2 ? args[2] : "");
            props.setProperty("prepareThreshold", "1");
            props.setProperty("binaryTransfer", binary);
            String url = "jdbc:postgresql://127.0.0.1:" + args[0] + "/kivdb";
            try (Connection c = DriverManager.getConnection(url, props)) {
                System.out.println("binaryTransfer=" + binary);
                cases(c);
                stored(c);
            }
        }
    }
}
