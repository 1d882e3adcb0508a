// The connection the JDBC test programs open from their arguments: PORT USER [PASSWORD].
import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.SQLException;
import java.util.Properties;

final class JdbcConnect {
    private JdbcConnect() {}

    static Connection open(String[] args) throws SQLException {
        Properties props = new Properties();
        props.setProperty("user", args[1]);
        props.setProperty("password", args.length > 2 ? args[2] : "");
        return DriverManager.getConnection("jdbc:postgresql://127.0.0.1:" + args[0] + "/kivdb", props);
    }
}
