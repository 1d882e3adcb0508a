// Timestamps, instants and times of day through JDBC in a session zone that is not UTC (the
// JVM's zone, which the driver announces at startup): a Timestamp with nanoseconds, an
// OffsetDateTime and a LocalTime sent as parameters and read back as the driver's objects and
// as text, over more runs than the driver's prepare threshold; then dates, timestamps and times
// through setDate, setTimestamp, setTime and setObject with java.time values (LocalDate,
// LocalDateTime, OffsetDateTime, LocalTime), stored and bound as query parameters. Prints a
// transcript for the test to compare with PostgreSQL's. Usage: java -Duser.timezone=ZONE -cp postgresql.jar:. JdbcExactTimes PORT USER PASSWORD
import java.sql.Connection;
import java.sql.Date;
import java.sql.PreparedStatement;
import java.sql.ResultSet;
import java.sql.Statement;
import java.sql.Time;
import java.sql.Timestamp;
import java.time.LocalDate;
import java.time.LocalDateTime;
import java.time.LocalTime;
import java.time.OffsetDateTime;
import java.time.ZoneOffset;

public class JdbcExactTimes {
    public static void main(String[] args) throws Exception {
        try (Connection c = JdbcConnect.open(args)) {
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
            driverDates(c);
        }
    }

    // Each setter as an application calls it, over more runs than the prepare threshold, and
    // the same values bound into a WHERE clause to find their rows.
    static void driverDates(Connection c) throws Exception {
        try (Statement s = c.createStatement()) {
            s.execute("DROP TABLE IF EXISTS jd_dates");
            s.execute("CREATE TABLE jd_dates (id INTEGER PRIMARY KEY, d DATE, ts TIMESTAMP, "
                + "tz TIMESTAMPTZ, t TIME, ld DATE, ldt TIMESTAMP, odt TIMESTAMPTZ, lt TIME)");
        }
        LocalDate[] days = {LocalDate.of(2024, 2, 29), LocalDate.of(1999, 12, 31),
            LocalDate.of(2000, 1, 1), LocalDate.of(1, 1, 1), LocalDate.of(9999, 12, 31),
            LocalDate.of(1970, 1, 1), LocalDate.of(2038, 1, 19)};
        try (PreparedStatement p = c.prepareStatement(
                 "INSERT INTO jd_dates VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")) {
            for (int i = 0; i < days.length; i++) {
                LocalDate day = days[i];
                LocalDateTime at = day.atTime(23, 59, 59, 999999000 - i * 1000);
                p.setInt(1, i + 1);
                p.setDate(2, Date.valueOf(day));
                p.setTimestamp(3, Timestamp.valueOf(at));
                p.setTimestamp(4, Timestamp.valueOf(day.atTime(0, 30, i)));
                p.setTime(5, Time.valueOf(LocalTime.of(i, 15, 30)));
                p.setObject(6, day);
                p.setObject(7, at);
                p.setObject(8, OffsetDateTime.of(at, ZoneOffset.ofHours(i - 3)));
                p.setObject(9, LocalTime.of(23 - i, 0, 0, 500000000 + i * 1000));
                p.executeUpdate();
            }
        }
        try (PreparedStatement p = c.prepareStatement(
                 "SELECT id, d, ts, tz, t, ld, ldt, odt, lt, d::text, tz::text FROM jd_dates "
                 + "WHERE d = ? AND ld = ? AND ts >= ? AND t <= ? ORDER BY id")) {
            for (int round = 0; round < 6; round++) {
                for (LocalDate day : days) {
                    p.setDate(1, Date.valueOf(day));
                    p.setObject(2, day);
                    p.setTimestamp(3, Timestamp.valueOf(day.atStartOfDay()));
                    p.setTime(4, Time.valueOf("23:59:59"));
                    try (ResultSet rs = p.executeQuery()) {
                        while (rs.next()) {
                            if (round != 0 && round != 5) continue;
                            System.out.println("date " + round + " " + rs.getInt(1) + " "
                                + rs.getDate(2) + " " + rs.getTimestamp(3) + " "
                                + rs.getTimestamp(4) + " " + rs.getTime(5) + " "
                                + rs.getObject(6, LocalDate.class) + " "
                                + rs.getObject(7, LocalDateTime.class) + " "
                                + rs.getObject(8, OffsetDateTime.class) + " "
                                + rs.getObject(9, LocalTime.class) + " " + rs.getString(10)
                                + " " + rs.getString(11));
                        }
                    }
                }
            }
        }
    }
}
