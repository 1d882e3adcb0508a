// The two configuration-file edits the console makes: the administrator password's digest
// after a password change, and the concurrency engine for the next start. Pure text functions;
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

// Inside the [performance] section, every line beginning with "concurrency_engine" becomes
// concurrency_engine = "<engine>"; without one the key line goes right after the section's
// heading, and the section is appended (after an empty line) when the text lacks it. Lines are
// joined with single line feeds, none after the last.
std::string with_concurrency_engine(std::string_view text, std::string_view engine);

}  // namespace qorkiv
