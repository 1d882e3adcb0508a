// The installation's machine identifier: the host's /etc/machine-id when it holds one, else an
// identifier of the data directory's own, drawn once from the entropy source and kept in
// "<data_dir>/.machine_id" (mode 0600), so it stays the same across restarts.
#pragma once

#include <filesystem>
#include <string>

#include "core/result.h"

namespace qorkiv {

// 32 lower-case hexadecimal digits. Reads the host's file, then the data directory's; when
// neither holds an identifier, makes one and publishes it without replacing one another request
// published meanwhile (both then answer the same). Fails only when no identifier can be read or
// made (no entropy, a data directory that cannot be written).
kivdb::Result<std::string> machine_identifier(const std::filesystem::path& host_file,
                                              const std::filesystem::path& data_dir);

// Whether a text (trimmed of blanks and line ends) is a machine identifier: 32 hex digits.
bool is_machine_identifier(std::string_view text);

}  // namespace qorkiv
