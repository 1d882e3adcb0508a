// What a JDBC user does against the server: prepared statements with typed parameters, typed
// reads, update counts, a batch, a rolled-back transaction, result metadata and a unique
// violation told by its SQLSTATE. Usage: java -cp postgresql.jar:. JdbcDriver PORT PASSWORD
import java.math.BigDecimal;
import java.sql.BatchUpdateException;
import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.PreparedStatement;
import java.sql.ResultSet;
import java.sql.ResultSetMetaData;
import java.sql.SQLException;
import java.sql.Statement;
import java.sql.Timestamp;
import java.sql.Types;
import java.util.Arrays;
import java.util.Properties;

public class JdbcDriver {
    static void check(boolean ok, String what) {
        if (!ok)
            throw new AssertionError(what);
    }

    static int count(Connection c) throws SQLException {
        try (Statement s = c.createStatement();
             ResultSet rs = s.executeQuery("SELECT count(*) FROM jd")) {
            rs.next();
            return rs.getInt(1);
        }
    }

    public static void main(String[] args) throws Exception {
        Properties props = new Properties();
        props.setProperty("user", "admin");
        props.setProperty("password", args[1]);
        String url = "jdbc:postgresql://127.0.0.1:" + args[0] + "/kivdb";
        try (Connection c = DriverManager.getConnection(url, props)) {
            try (Statement s = c.createStatement()) {
                s.execute("CREATE TABLE jd (id INTEGER PRIMARY KEY, name TEXT, at TIMESTAMP, "
                    + "amount NUMERIC(10,2))");
            }
            // Nanoseconds go to the server rounded to its microseconds.
            Timestamp at = Timestamp.valueOf("2024-02-29 13:45:07.123456789");
            Timestamp stored = Timestamp.valueOf("2024-02-29 13:45:07.123457");
            String insert = "INSERT INTO jd (id, name, at, amount) VALUES (?, ?, ?, ?)";
            // More runs than the driver's prepare threshold: later ones use a named statement.
            try (PreparedStatement p = c.prepareStatement(insert)) {
                for (int i = 1; i <= 7; i++) {
                    p.setInt(1, i);
                    p.setString(2, i == 1 ? "O'Brien ünïcode" : "row " + i);
                    p.setTimestamp(3, at);
                    p.setBigDecimal(4, new BigDecimal("12.34").add(BigDecimal.valueOf(i)));
                    check(p.executeUpdate() == 1, "insert count of row " + i);
                }
            }
            try (PreparedStatement p =
                     c.prepareStatement("SELECT id, name, at, amount FROM jd WHERE id = ?")) {
                for (int round = 0; round < 7; round++) {
                    p.setInt(1, 1);
                    try (ResultSet rs = p.executeQuery()) {
                        check(rs.next(), "row 1 found");
                        check(rs.getInt("id") == 1, "id");
                        check(rs.getString("name").equals("O'Brien ünïcode"),
                            "name: " + rs.getString("name"));
                        check(rs.getTimestamp("at").equals(stored), "at: " + rs.getTimestamp("at"));
                        check(rs.getBigDecimal("amount").compareTo(new BigDecimal("13.34")) == 0,
                            "amount: " + rs.getBigDecimal("amount"));
                        check(!rs.next(), "one row");
                        ResultSetMetaData md = rs.getMetaData();
                        int[] types = {md.getColumnType(1), md.getColumnType(2),
                            md.getColumnType(3), md.getColumnType(4)};
                        int[] expected = {
                            Types.INTEGER, Types.VARCHAR, Types.TIMESTAMP, Types.NUMERIC};
                        check(Arrays.equals(types, expected),
                            "column types " + Arrays.toString(types));
                        check(md.getColumnName(2).equals("name"), "column name");
                    }
                }
            }
            try (PreparedStatement p =
                     c.prepareStatement("SELECT count(*) FROM jd WHERE amount > ? AND at <= ?")) {
                p.setBigDecimal(1, new BigDecimal("15"));
                p.setTimestamp(2, at);
                try (ResultSet rs = p.executeQuery()) {
                    check(rs.next() && rs.getLong(1) == 5, "count over numeric and timestamp");
                    check(rs.getMetaData().getColumnType(1) == Types.BIGINT, "count is bigint");
                }
            }
            try (PreparedStatement p = c.prepareStatement("UPDATE jd SET name = ? WHERE id > ?")) {
                p.setString(1, "renamed");
                p.setInt(2, 4);
                check(p.executeUpdate() == 3, "update count");
            }
            try (PreparedStatement p = c.prepareStatement(insert)) {
                for (int i = 10; i < 13; i++) {
                    p.setInt(1, i);
                    p.setString(2, "batch " + i);
                    p.setNull(3, Types.TIMESTAMP);
                    p.setNull(4, Types.NUMERIC);
                    p.addBatch();
                }
                int[] counts = p.executeBatch();
                check(Arrays.equals(counts, new int[] {1, 1, 1}),
                    "batch counts " + Arrays.toString(counts));
            }
            try (Statement s = c.createStatement();
                 ResultSet rs = s.executeQuery("SELECT at, amount FROM jd WHERE id = 11")) {
                check(rs.next() && rs.getTimestamp(1) == null && rs.getBigDecimal(2) == null,
                    "batch NULLs read back as NULL");
            }
            int before = count(c);
            c.setAutoCommit(false);
            try (PreparedStatement p = c.prepareStatement(insert)) {
                p.setInt(1, 20);
                p.setString(2, "gone");
                p.setTimestamp(3, at);
                p.setBigDecimal(4, BigDecimal.ONE);
                p.executeUpdate();
            }
            check(count(c) == before + 1, "the transaction sees its insert");
            c.rollback();
            c.setAutoCommit(true);
            check(count(c) == before, "rollback undid the insert");
            try (PreparedStatement p = c.prepareStatement(insert)) {
                p.setInt(1, 1);
                p.setString(2, "duplicate");
                p.setTimestamp(3, at);
                p.setBigDecimal(4, BigDecimal.ONE);
                p.executeUpdate();
                check(false, "duplicate key accepted");
            } catch (SQLException e) {
                check("23505".equals(e.getSQLState()), "SQLState " + e.getSQLState());
            }
            check(count(c) == before, "the connection goes on after the error");
        }
        System.out.println("ok");
    }
}
