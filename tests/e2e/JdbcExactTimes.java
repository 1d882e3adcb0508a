// Timestamps, instants and times of day through JDBC in a session zone that is not UTC (the
// JVM's zone, which the driver announces at startup): a Timestamp with nanoseconds, an
// OffsetDateTime and a LocalTime sent as parameters and read back as the driver's objects and
// as text, over more runs than the driver's prepare threshold. Prints a transcript for the test
// to compare with PostgreSQL's. Usage: java -Duser.timezone=ZONE -cp postgresql.jar:. JdbcExactTimes PORT USER PASSWORD
import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.PreparedStatement;
import java.sql.ResultSet;
import java.sql.Statement;
import java.sql.Timestamp;
import java.time.LocalTime;
import java.time.OffsetDateTime;
import java.time.ZoneOffset;
import java.util.Properties;

public class JdbcExactTimes {
    public static void main(String[] args) throws Exception {
        Properties props = new Properties();
        props.setProperty("user", args[1]);
        props.setProperty("password", args.length > 2 ? args[2] : "");
        String url = "jdbc:postgresql://127.0.0.1:" + args[0] + "/kivdb";
        try (Connection c = DriverManager.getConnection(url, props)) {
            try (Statement s = c.createStatement()) {
                s.execute("DROP TABLE IF EXISTS jd_times");
                s.execute("CREATE TABLE jd_times (id INTEGER PRIMARY KEY, ts TIMESTAMP, "
                    + "tz TIMESTAMPTZ, t TIME)");
                try (ResultSet rs = s.executeQuery("SHOW timezone")) {
                    rs.next();
                    System.out.println("zone " + rs.getString(1));
                }
            }
            Timestamp stamp = Timestamp.valueOf("2024-05-01 13:45:06.123456789");
            try (PreparedStatement p =
                     c.prepareStatement("INSERT INTO jd_times VALUES (?, ?, ?, ?)")) {
                for (int i = 0; i < 7; i++) {
                    p.setInt(1, i + 1);
                    stamp.setNanos(123456789 + i * 1000);
                    p.setTimestamp(2, stamp);
                    p.setObject(3, OffsetDateTime.of(2024, 1 + i, 15, 23, 30, 0, 5000 * i,
                        ZoneOffset.ofHoursMinutes(5, 30)));
                    p.setObject(4, LocalTime.of(13, 45, 6, 123456000 + i * 1000));
                    p.executeUpdate();
                }
            }
            try (PreparedStatement p = c.prepareStatement(
                     "SELECT id, ts, tz, t, ts::text, tz::text, t::text FROM jd_times "
                     + "WHERE id > ? ORDER BY id")) {
                for (int round = 0; round < 6; round++) {
                    p.setInt(1, 0);
                    try (ResultSet rs = p.executeQuery()) {
                        while (rs.next()) {
                            if (round != 0 && round != 5) continue;
                            System.out.println("row " + round + " " + rs.getInt(1) + " "
                                + rs.getTimestamp(2) + " "
                                + rs.getObject(3, OffsetDateTime.class) + " "
                                + rs.getObject(4, LocalTime.class) + " " + rs.getString(5)
                                + " " + rs.getString(6) + " " + rs.getString(7));
                        }
                    }
                }
            }
        }
    }
}
