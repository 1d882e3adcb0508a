// NUMERIC through JDBC's BigDecimal: values sent as parameters and read back, results of
// arithmetic and aggregates, the declared precision and scale in the metadata, and the refusal
// of a value too wide for its column. Prints a transcript for the test to compare with
// PostgreSQL's. Usage: java -cp postgresql.jar:. JdbcExactNumbers PORT USER PASSWORD
import java.math.BigDecimal;
import java.sql.Connection;
import java.sql.PreparedStatement;
import java.sql.ResultSet;
import java.sql.ResultSetMetaData;
import java.sql.SQLException;
import java.sql.Statement;

public class JdbcExactNumbers {
    public static void main(String[] args) throws Exception {
        try (Connection c = JdbcConnect.open(args)) {
            try (Statement s = c.createStatement()) {
                s.execute("DROP TABLE IF EXISTS jd_exact");
                s.execute("CREATE TABLE jd_exact (id INTEGER PRIMARY KEY, n NUMERIC, "
                    + "p NUMERIC(12,4))");
            }
            String[][] sent = {
                {"12345678901234567890.123456789", "-1.23455"},
                {"-0.000000000000000000000000000001", "99999999.99994"},
                {"1E+3", "0.5"},
                {"0.00", "-0.00005"},
            };
            // More runs than the driver's prepare threshold: later ones use a named statement.
            try (PreparedStatement p =
                     c.prepareStatement("INSERT INTO jd_exact VALUES (?, ?, ?)")) {
                for (int i = 0; i < sent.length; i++) {
                    p.setInt(1, i + 1);
                    p.setBigDecimal(2, new BigDecimal(sent[i][0]));
                    p.setBigDecimal(3, new BigDecimal(sent[i][1]));
                    p.executeUpdate();
                }
                p.setInt(1, 9);
                p.setBigDecimal(2, BigDecimal.ONE);
                p.setBigDecimal(3, new BigDecimal("100000000"));
                p.executeUpdate();
                System.out.println("overflow accepted");
            } catch (SQLException e) {
                System.out.println("overflow " + e.getSQLState());
            }
            try (PreparedStatement p = c.prepareStatement(
                     "SELECT id, n, p, n * p, p / 3, n + ? FROM jd_exact ORDER BY id")) {
                for (int round = 0; round < 6; round++) {
                    p.setBigDecimal(1, new BigDecimal("0.1"));
                    try (ResultSet rs = p.executeQuery()) {
                        if (round > 0) continue;
                        ResultSetMetaData md = rs.getMetaData();
                        StringBuilder meta = new StringBuilder("meta");
                        for (int col = 2; col <= md.getColumnCount(); col++) {
                            meta.append(" ").append(md.getPrecision(col)).append("/")
                                .append(md.getScale(col));
                        }
                        System.out.println(meta);
                        while (rs.next()) {
                            StringBuilder row = new StringBuilder("row " + rs.getInt(1));
                            for (int col = 2; col <= md.getColumnCount(); col++) {
                                BigDecimal v = rs.getBigDecimal(col);
                                row.append(" ").append(v == null ? "NULL" : v.toPlainString());
                            }
                            System.out.println(row);
                        }
                    }
                }
            }
            try (Statement s = c.createStatement();
                 ResultSet rs = s.executeQuery("SELECT sum(p), avg(p), min(n), max(n) FROM jd_exact")) {
                rs.next();
                System.out.println("aggregates " + rs.getBigDecimal(1).toPlainString() + " "
                    + rs.getBigDecimal(2).toPlainString() + " "
                    + rs.getBigDecimal(3).toPlainString() + " " + rs.getBigDecimal(4).toPlainString());
            }
        }
    }
}
