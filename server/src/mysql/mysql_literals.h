// MySQL clients write string literals with backslash escapes ('O\'Brien', 'a\\b'); the engine's
// '...' literals take backslashes as plain characters. The door decodes the escapes and quotes the
// text the engine's way, so escaped data stays data.
#pragma once

#include <string>
#include <string_view>

namespace qorkiv {

// The statement with every '...' literal's escapes decoded (\\ \' \" \n \r \t \b \0 \Z; \% and
// \_ keep their backslash; another escaped character stands for itself; '' is a quote) and
// re-quoted with doubled quotes. "..." and `...` names and -- and /* */ comments are copied as
// they are; an unterminated literal is left as written.
std::string decode_mysql_literals(std::string_view sql);

}  // namespace qorkiv
