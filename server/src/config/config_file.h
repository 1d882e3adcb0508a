// The INI-style configuration file: sections, key = value lines, comments and quotes.
#pragma once

#include <optional>
#include <string_view>

#include "config/server_config.h"
#include "main/log.h"

namespace qorkiv {

// Applies every line of a configuration file's text to config. Unknown keys and refused values
// are reported on warn; an invalid number puts its field back to the built-in default. Never
// fails.
void apply_config_text(std::string_view text, ServerConfig& config, const LineSink& warn);

// Reads a boolean setting: true/false, on/off, yes/no, 1/0 in any letter case.
std::optional<bool> parse_bool_setting(std::string_view value);

}  // namespace qorkiv
