// Configuration file parsing, command-line options and data-directory expansion.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "config/load_config.h"

namespace kivdb::test {

namespace {

struct Parsed {
    qorkiv::ServerConfig config;
    std::vector<std::string> warnings;
};

// Starts from a default ServerConfig, so any field the text does not set, or sets in a way that is
// refused, shows its default to the caller.
Parsed parse(const std::string& text) {
    Parsed p;
    qorkiv::apply_config_text(text, p.config,
                              [&](std::string_view line) { p.warnings.emplace_back(line); });
    return p;
}

}  // namespace

TEST(ConfigFile, SectionsCommentsAndQuotes) {
    // The # starts a comment after a bare value but belongs to the value inside quotes. The
    // carriage return after [server] must not become part of the section name. The ~ stays as
    // written, since expanding it is left to load_server_config, and the line without an equals
    // sign is passed over with no warning.
    const auto p = parse(
        "# leading comment\n"
        "[server]\r\n"
        "port = 16000   # trailing comment\n"
        "data_dir = '~/db'\n"
        "no equals sign here\n"
        "[security]\n"
        "admin_password = \"a#b\"\n"
        "[performance]\n"
        "concurrency_engine = t1000\n");
    EXPECT_EQ(p.config.port, 16000);
    EXPECT_EQ(p.config.data_dir, "~/db");
    EXPECT_EQ(p.config.admin_password, "a#b");
    EXPECT_EQ(p.config.concurrency_engine, qorkiv::ConcurrencyEngine::T1000);
    EXPECT_TRUE(p.warnings.empty());
}

struct ValueCase {
    std::string text;
    std::string field;
    std::string expected;
};

// Turns any setting into text so that one table can check them all. An unknown field name makes
// at() throw, so a mistyped case fails instead of passing unnoticed. The addresses are printed
// with port 1 just to have a fixed ending.
std::string field_value(const qorkiv::ServerConfig& c, const std::string& field) {
    const std::map<std::string, std::string> values = {
        {"port", std::to_string(c.port)},
        {"max_connections", std::to_string(c.max_connections)},
        {"admin_password", c.admin_password},
        {"require_auth", c.require_auth ? "true" : "false"},
        {"engine", std::string(qorkiv::concurrency_engine_name(c.concurrency_engine))},
        {"transport", std::string(qorkiv::transport_name(c.transport))},
        {"auth_method", c.auth_method},
        {"tls_dir", c.tls_dir},
        {"udp_port", std::to_string(c.udp_port)},
        {"bundles_enabled", c.bundles_enabled ? "true" : "false"},
        {"accept_log_damage", c.accept_log_damage ? "true" : "false"},
        {"listen", qorkiv::address_with_port(c.listen_address, 1)},
        {"studio_bind", qorkiv::address_with_port(c.studio_bind, 1)},
        {"studio_hosts",
         [&] {
             // Brackets around each name make a stray blank or an empty entry visible in the
             // joined text.
             std::string joined;
             for (const std::string& host : c.studio_hosts) joined += "[" + host + "]";
             return joined;
         }()},
    };
    return values.at(field);
}

TEST(ConfigFile, ValueTable) {
    // A key may carry its section when it stands outside one; inside [server], server.port is
    // looked up with the section added again and is unknown. A refused value puts the default back
    // and does not keep an earlier good one: port = 5433 followed by port = x gives 15432. A quote
    // that is not closed stays part of the value. Transport names ignore case, while T1000 is not
    // recognised as t1000 and gives standard, which is not the engine used when none is set.
    const ValueCase cases[] = {
        {"server.port = 9000", "port", "9000"},
        {"[server]\nserver.port = 9000", "port", "15432"},
        {"[server]\nport = 70000", "port", "15432"},
        {"[server]\nport = +5433", "port", "5433"},
        {"[server]\nport = -1", "port", "15432"},
        {"[server]\nport = 5433\nport = x", "port", "15432"},
        {"[server]\nmax_connections = 50", "max_connections", "50"},
        {"[security]\nadmin_password = a#b", "admin_password", "a"},
        {"[security]\nadmin_password = 'abc", "admin_password", "'abc"},
        {"[security]\nadmin_password = a=b", "admin_password", "a=b"},
        {"[security]\nadmin_password = \"\"", "admin_password", ""},
        {"[security]\nrequire_auth = True", "require_auth", "true"},
        {"[security]\nrequire_auth = off", "require_auth", "false"},
        {"[security]\nrequire_auth = NO", "require_auth", "false"},
        {"[security]\nrequire_auth = 0", "require_auth", "false"},
        {"[security]\nrequire_auth = maybe", "require_auth", "true"},
        {"[security]\ntls_dir = \"/tmp/x y\"", "tls_dir", "/tmp/x y"},
        {"[security]\nauth_method = cleartext", "auth_method", "scram-sha-256"},
        {"[performance]\nconcurrency_engine = T1000", "engine", "standard"},
        {"[performance]\nconcurrency_engine = zepharine", "engine", "zepharine"},
        {"", "engine", "zepharine"},
        {"[kivpump]\ntransport = HYBRID", "transport", "Hybrid"},
        {"[kivpump]\ntransport = carrier pigeon", "transport", "Tcp"},
        {"[kivpump]\nudp_port = 7000", "udp_port", "7000"},
        {"[kivpump]\nbundles_enabled = on", "bundles_enabled", "true"},
        {"[kivpump]\nbundles_enabled = on\nbundles_enabled = maybe", "bundles_enabled", "false"},
        {"", "accept_log_damage", "false"},
        {"[recovery]\naccept_log_damage = yes", "accept_log_damage", "true"},
        {"[recovery]\naccept_log_damage = perhaps", "accept_log_damage", "false"},
        // Loopback unless opened; an address the doors cannot bind keeps loopback.
        {"", "listen", "127.0.0.1:1"},
        {"", "studio_bind", "127.0.0.1:1"},
        {"[server]\nlisten_address = *", "listen", "*:1"},
        {"[server]\nlisten_address = '*'", "listen", "*:1"},
        {"[server]\nlisten_address = localhost", "listen", "127.0.0.1:1"},
        {"[server]\nlisten_address = 10.1.2.3", "listen", "10.1.2.3:1"},
        {"[server]\nlisten_address = ::1", "listen", "[::1]:1"},
        {"[server]\nlisten_address = 0.0.0.0", "listen", "0.0.0.0:1"},
        {"[server]\nlisten_address = *\nlisten_address = db.example", "listen", "127.0.0.1:1"},
        {"[server]\nlisten_address = 10.1.2", "listen", "127.0.0.1:1"},
        {"[server]\nlisten_address =", "listen", "127.0.0.1:1"},
        {"[server]\nstudio_bind = 0.0.0.0", "studio_bind", "0.0.0.0:1"},
        {"[server]\nstudio_bind = *", "listen", "127.0.0.1:1"},
        // More names the console answers to: blanks around each dropped, empty items skipped.
        {"", "studio_hosts", ""},
        {"[server]\nstudio_hosts = db.example.com, , Console.Lan ", "studio_hosts",
         "[db.example.com][Console.Lan]"},
        {"[server]\nstudio_hosts = a\nstudio_hosts =", "studio_hosts", ""},
    };
    for (const auto& c : cases) {
        // Every case gets a configuration of its own, so no setting carries over to the next one;
        // the warnings are dropped here and checked in the test below.
        EXPECT_EQ(field_value(parse(c.text).config, c.field), c.expected) << c.text;
    }
}

TEST(ConfigFile, WarningsForUnknownKeysAndRefusedValues) {
    const auto p = parse(
        "[Server]\nport = 1\n; note = x\n[security]\nrequire_auth = maybe\n"
        "auth_method = cleartext\n");
    // Two unknown keys and one refused require_auth give three warnings; auth_method = cleartext
    // accounts for the other three. The check is fatal because the entries are read by index.
    ASSERT_EQ(p.warnings.size(), 6u);
    // Section names are case-sensitive, so port under [Server] is unknown.
    EXPECT_EQ(p.warnings[0], "[CONFIG] Warning: unknown setting 'Server.port' — ignored");
    // A semicolon does not start a comment; it becomes part of the key.
    EXPECT_EQ(p.warnings[1], "[CONFIG] Warning: unknown setting 'Server.; note' — ignored");
    EXPECT_NE(p.warnings[2].find("require_auth"), std::string::npos);
    EXPECT_EQ(p.warnings[3], "[SECURITY] WARNING: auth_method=cleartext is no longer supported.");
}

TEST(CommandLine, ConfigPathAndOptions) {
    using Args = std::vector<std::string>;
    // The last --config wins in either spelling. An empty path after the equals sign still counts
    // as given, whereas --config as the last argument, with no path after it, counts as absent.
    EXPECT_EQ(qorkiv::config_path_from_args(Args{"--config=a", "--config", "b"}), "b");
    EXPECT_EQ(qorkiv::config_path_from_args(Args{"--config", "b", "--config=a"}), "b");
    EXPECT_EQ(qorkiv::config_path_from_args(Args{"--config=a"}), "a");
    EXPECT_EQ(qorkiv::config_path_from_args(Args{"--config="}), "");
    EXPECT_FALSE(qorkiv::config_path_from_args(Args{"--config"}));

    qorkiv::ServerConfig c;
    // Set to 50 beforehand to show that a value that is not a number does not leave the earlier
    // one in place: the result is 100.
    c.max_connections = 50;
    qorkiv::apply_command_line(Args{"--port=7000", "--port=7001", "--max-connections=x",
                                    "--data-dir=/d", "--studio-port=9"},
                               c);
    EXPECT_EQ(c.port, 7001);
    EXPECT_EQ(c.max_connections, 100u);
    EXPECT_EQ(c.data_dir, "/d");
    EXPECT_EQ(c.studio_port, 9);
    EXPECT_TRUE(qorkiv::wants_diagnostics(Args{"--diagnose"}));
    EXPECT_FALSE(qorkiv::wants_diagnostics(Args{"--DIAG"}));
}

TEST(LoadConfig, FileSearchReadWarningAndTilde) {
    // HOME is left out, so the first load has to find the home directory through USERPROFILE.
    std::map<std::string, std::string> env_vars = {{"USERPROFILE", "/users/me"}};
    std::map<std::string, std::string> files = {{"./kivdb.conf", "[server]\ndata_dir = ~/x\n"}};
    // These three functions stand in for the operating system, so the test touches no real file or
    // variable. They capture the maps by reference, which lets the later changes to env_vars take
    // effect without building env again.
    qorkiv::ConfigEnvironment env;
    env.getenv = [&](const char* name) -> std::optional<std::string> {
        const auto it = env_vars.find(name);
        if (it == env_vars.end()) return std::nullopt;
        return it->second;
    };
    env.exists = [&](const std::string& path) { return files.count(path) > 0; };
    env.read_file = [&](const std::string& path, std::string& error) -> std::optional<std::string> {
        const auto it = files.find(path);
        if (it == files.end()) {
            // The reader reports failure through both the empty result and this text; the text
            // ends up in the warning checked below.
            error = "No such file or directory";
            return std::nullopt;
        }
        return it->second;
    };
    std::vector<std::string> out;
    std::vector<std::string> err;
    const qorkiv::LineSink out_sink = [&](std::string_view l) { out.emplace_back(l); };
    const qorkiv::LineSink err_sink = [&](std::string_view l) { err.emplace_back(l); };

    // With no --config the file is found by the search through env.exists. It sets no password, so
    // the one handed in becomes both the admin password and the generated one.
    auto c = qorkiv::load_server_config({}, "pw", env, out_sink, err_sink);
    EXPECT_EQ(c.config_path, "./kivdb.conf");
    EXPECT_EQ(c.data_dir, "/users/me/x");
    EXPECT_EQ(c.admin_password, "pw");
    EXPECT_EQ(c.generated_password, "pw");
    EXPECT_EQ(out, std::vector<std::string>{"[CONFIG] Loaded: ./kivdb.conf"});

    // A path given by name is not replaced by the search when it cannot be read: ./kivdb.conf
    // still exists here, yet data_dir is the default and not the /users/me/x it would give.
    c = qorkiv::load_server_config({"--config", "/missing"}, "pw", env, out_sink, err_sink);
    ASSERT_EQ(err.size(), 1u);
    EXPECT_EQ(err[0], "[CONFIG] Warning: cannot read /missing: No such file or directory");
    EXPECT_EQ(c.data_dir, "./kivdb_data");

    env_vars.clear();
    // With no home directory known, ~ falls back to the current directory.
    EXPECT_EQ(qorkiv::expand_data_dir("~", env), ".");
    // Another user's home is not looked up; the path stays as written.
    EXPECT_EQ(qorkiv::expand_data_dir("~bob/x", env), "~bob/x");
    env_vars["HOME"] = "/home/h";
    // Just the ~ is replaced, so the slash after it stays.
    EXPECT_EQ(qorkiv::expand_data_dir("~/", env), "/home/h/");
}

}  // namespace kivdb::test
