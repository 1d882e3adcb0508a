// Filling ServerConfig at start-up: defaults, then the configuration file, then the command line.
#include "config/load_config.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include "config/config_file.h"
#include "core/text_util.h"
#include "main/number_parse.h"

namespace qorkiv {

namespace {

// Builds the server's settings in layers, each able to overwrite the one before: built-in
// defaults, the configuration file, then command-line options. Environment variables, existence
// checks and file reads go through the function objects in ConfigEnvironment, and
// process_environment supplies the ones backed by the real process. A file that cannot be read
// costs only a warning, and start-up goes on with the other layers.
constexpr std::string_view kSystemConfigFile = "/etc/qorkivdb/kivdb.conf";
constexpr std::string_view kLocalConfigFile = "./kivdb.conf";

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// An invalid value replaces the field with fallback instead of leaving it alone: port 9000 from
// the file followed by --port=abc ends as 15432. The limit comes from the field's own type, 65535
// for a port.
template <typename T>
void set_option_number(T& field, std::string_view value, T fallback) {
    const auto parsed = parse_unsigned(value, std::numeric_limits<T>::max());
    field = parsed ? static_cast<T>(*parsed) : fallback;
}

bool valid_utf8(std::string_view text) { return kivdb::sanitize_utf8(text) == text; }

}  // namespace

ConfigEnvironment process_environment() {
    ConfigEnvironment env;
    env.getenv = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    };
    env.exists = [](const std::string& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0;
    };
    env.read_file = [](const std::string& path, std::string& error) -> std::optional<std::string> {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            error = std::strerror(errno);
            return std::nullopt;
        }
        std::ostringstream text;
        // An empty file sets failbit on text, not badbit on in, so it yields an empty string and
        // no error.
        text << in.rdbuf();
        if (in.bad()) {
            error = "read error";
            return std::nullopt;
        }
        return text.str();
    };
    return env;
}

std::optional<std::string> config_path_from_args(const std::vector<std::string>& args) {
    std::optional<std::string> path;
    for (const auto& arg : args) {
        // The size test comes first so that arg[8], the character after --config, exists. A later
        // match replaces an earlier one.
        if (arg.size() > 8 && starts_with(arg, "--config") && arg[8] == '=') path = arg.substr(9);
    }
    // Being a second pass makes this form win wherever it stands. The bound i + 1 leaves out a
    // trailing --config with no value and also holds for an empty list, where size() - 1 would
    // wrap.
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--config") path = args[i + 1];
    }
    return path;
}

void apply_command_line(const std::vector<std::string>& args, ServerConfig& config) {
    for (const auto& arg : args) {
        const std::string_view a = arg;
        if (starts_with(a, "--port=")) {
            set_option_number(config.port, a.substr(7), kDefaultPort);
        } else if (starts_with(a, "--studio-port=")) {
            set_option_number(config.studio_port, a.substr(14), kDefaultStudioPort);
        } else if (starts_with(a, "--data-dir=")) {
            config.data_dir = std::string(a.substr(11));
        } else if (starts_with(a, "--max-connections=")) {
            set_option_number(config.max_connections, a.substr(18), kDefaultMaxConnections);
        }
    }
}

std::string expand_data_dir(std::string_view data_dir, const ConfigEnvironment& env) {
    // Only a lone ~ or a leading ~/ is expanded; ~kiv/db stays as it is. With HOME=/srv/kiv, ~/db
    // becomes /srv/kiv/db.
    if (data_dir != "~" && !starts_with(data_dir, "~/")) return std::string(data_dir);
    auto home = env.getenv("HOME");
    if (!home || !valid_utf8(*home)) home = env.getenv("USERPROFILE");
    if (!home || !valid_utf8(*home)) home = std::string(".");
    return *home + std::string(data_dir.substr(1));
}

bool wants_diagnostics(const std::vector<std::string>& args) {
    for (const auto& arg : args) {
        if (arg == "--diag" || arg == "--diagnose" || arg == "--diagnostic") return true;
    }
    return false;
}

ServerConfig load_server_config(const std::vector<std::string>& args,
                                std::string generated_password, const ConfigEnvironment& env,
                                const LineSink& out, const LineSink& err) {
    ServerConfig config;
    // Copied before the next line moves the string away.
    config.admin_password = generated_password;
    config.generated_password = std::move(generated_password);

    config.config_path = config_path_from_args(args);
    if (!config.config_path) {
        // The first candidate that exists wins; a path from the command line skips this search
        // even when its file is missing.
        for (auto candidate : {kSystemConfigFile, kLocalConfigFile}) {
            if (env.exists(std::string(candidate))) {
                config.config_path = std::string(candidate);
                break;
            }
        }
    }
    if (config.config_path) {
        std::string error;
        const auto text = env.read_file(*config.config_path, error);
        if (!text || !valid_utf8(*text)) {
            err("[CONFIG] Warning: cannot read " + *config.config_path + ": " +
                (text ? std::string("stream did not contain valid UTF-8") : error));
        } else {
            out("[CONFIG] Loaded: " + *config.config_path);
            apply_config_text(*text, config, err);
        }
    }
    apply_command_line(args, config);
    // Runs after both the file and the command line, so a ~ from either is expanded.
    config.data_dir = expand_data_dir(config.data_dir, env);
    if (auto failing = env.getenv("QORKIV_FAIL_LOG_WRITE")) {
        set_option_number(config.failing_log_write, *failing, std::uint64_t{0});
    }
    return config;
}

}  // namespace qorkiv
