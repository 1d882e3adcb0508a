// Postal codes bound with setString, which pgjdbc declares varchar: a code that looks like a
// number is still compared as a text ("009" finds neither "9" nor "09"), in SELECT, DELETE,
// UPDATE, IN and ANY, each run past the driver's prepare threshold. Prints what each statement
// reads or changes, for the test to compare with PostgreSQL's.
// Usage: java -cp postgresql.jar:. JdbcTextParameters PORT USER [PASSWORD]
import java.sql.Connection;
import java.sql.PreparedStatement;
import java.sql.ResultSet;
import java.sql.SQLException;
import java.sql.Statement;

public class JdbcTextParameters {
    static String ids(PreparedStatement p) throws SQLException {
        StringBuilder out = new StringBuilder();
        try (ResultSet r = p.executeQuery()) {
            while (r.next()) out.append(r.getInt(1)).append(',');
        }
        return out.toString();
    }

    public static void main(String[] args) throws Exception {
        try (Connection c = JdbcConnect.open(args); Statement s = c.createStatement()) {
            s.execute("DROP TABLE IF EXISTS jz");
            s.execute("CREATE TABLE jz (id int PRIMARY KEY, code text, zip varchar(5), n int)");
            String fill = "INSERT INTO jz VALUES (1, '9', '9', 9), (2, '09', '09', 10), "
                + "(3, '10', '10', 11), (4, '1e1', '1e1', 12)";
            s.execute(fill);
            String[] codes = {"009", "09", "9", "9.0", "10", "1e1", "010"};
            for (int round = 0; round < 3; round++) {
                for (String code : codes) {
                    try (PreparedStatement p = c.prepareStatement(
                            "SELECT id FROM jz WHERE code = ? OR zip < ? ORDER BY id")) {
                        p.setString(1, code);
                        p.setString(2, code);
                        System.out.println("select " + code + " " + ids(p));
                    }
                    try (PreparedStatement p = c.prepareStatement(
                            "SELECT id FROM jz WHERE zip IN (?, 'x') OR code = ANY(ARRAY[?]) ORDER BY id")) {
                        p.setString(1, code);
                        p.setString(2, code);
                        System.out.println("in " + code + " " + ids(p));
                    }
                    try (PreparedStatement p = c.prepareStatement(
                            "SELECT id FROM jz WHERE n = ?::int ORDER BY id")) {
                        p.setString(1, code.contains(".") || code.contains("e") ? "10" : code);
                        System.out.println("number " + code + " " + ids(p));
                    }
                }
            }
            for (String code : codes) {
                try (PreparedStatement p = c.prepareStatement("UPDATE jz SET n = n + 1 WHERE zip = ?")) {
                    p.setString(1, code);
                    System.out.println("update " + code + " " + p.executeUpdate());
                }
                try (PreparedStatement p = c.prepareStatement("DELETE FROM jz WHERE code = ?")) {
                    p.setString(1, code);
                    System.out.println("delete " + code + " " + p.executeUpdate());
                }
            }
            s.execute("DROP TABLE jz");
        }
    }
}
