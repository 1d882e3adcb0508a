// Filling ServerConfig at start-up: defaults, then the configuration file, then the command line.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/server_config.h"
#include "main/log.h"

namespace qorkiv {

// What load_server_config needs from the process: its environment and its file system.
struct ConfigEnvironment {
    std::function<std::optional<std::string>(const char* name)> getenv;
    std::function<bool(const std::string& path)> exists;
    // The file's text, or the system's error text.
    std::function<std::optional<std::string>(const std::string& path, std::string& error)>
        read_file;
};

ConfigEnvironment process_environment();

// The configuration path named on the command line ("--config=PATH" or "--config PATH"; the
// separate form wins over the joined form).
std::optional<std::string> config_path_from_args(const std::vector<std::string>& args);

// Applies "--port=", "--studio-port=", "--data-dir=" and "--max-connections="; an invalid
// number gives the field's built-in default.
void apply_command_line(const std::vector<std::string>& args, ServerConfig& config);

// Expands "~" and "~/..." with HOME, else USERPROFILE, else ".".
std::string expand_data_dir(std::string_view data_dir, const ConfigEnvironment& env);

// True when any argument asks for the diagnostic report.
bool wants_diagnostics(const std::vector<std::string>& args);

// The whole start-up reading of the settings. args excludes the program name; generated_password
// is the administrator password candidate of this start.
ServerConfig load_server_config(const std::vector<std::string>& args,
                                std::string generated_password, const ConfigEnvironment& env,
                                const LineSink& out, const LineSink& err);

}  // namespace qorkiv
