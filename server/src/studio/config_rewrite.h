// The configuration-file edits the console makes: the administrator password after a password
// change, and the concurrency engine for the next start. Pure text functions;
// the routes read and write the files.
#pragma once

#include <string>
#include <string_view>

namespace qorkiv {

// Every line whose trimmed text begins with "admin_password" and holds "=" becomes
// "admin_password_hash = <digest>"; other lines are kept, each ended by a line feed (a
// carriage return before one is dropped). Without such a line a [security] section holding the
// digest is appended.
std::string with_admin_password_hash(std::string_view text, std::string_view digest);

// Inside the section, every line beginning with the key becomes key = "<value>"; without one
// the key line goes right after the section's heading, and the section is appended (after an
// empty line) when the text lacks it. Lines are joined with single line feeds, none after the
// last (a carriage return before a line feed is dropped).
std::string with_section_key(std::string_view text, std::string_view section,
                             std::string_view key, std::string_view value);

// with_section_key for [performance] concurrency_engine.
std::string with_concurrency_engine(std::string_view text, std::string_view engine);

}  // namespace qorkiv
