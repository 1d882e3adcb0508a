// UUID texts: read as PostgreSQL reads them, kept in its one written form.
#include "core/uuid_text.h"

#include <cstddef>

#include "core/text_util.h"

namespace kivdb {

namespace {

constexpr std::size_t kUuidBytes = 16;

bool is_hex_digit(char c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

Result<std::string> read_uuid(std::string_view text) {
    const Error refused{"invalid input syntax for type uuid: \"" + std::string(text) + "\""};
    std::string_view rest = text;
    const bool braces = rest.starts_with('{');
    if (braces) rest.remove_prefix(1);
    std::string out;
    for (std::size_t byte = 0; byte < kUuidBytes; ++byte) {
        if (rest.size() < 2 || !is_hex_digit(rest[0]) || !is_hex_digit(rest[1])) return refused;
        // Written back with hyphens after the 4th, 6th, 8th and 10th byte.
        if (byte == 4 || byte == 6 || byte == 8 || byte == 10) out += '-';
        out += ascii_lower(rest[0]);
        out += ascii_lower(rest[1]);
        rest.remove_prefix(2);
        if (rest.starts_with('-') && byte % 2 == 1 && byte + 1 < kUuidBytes) rest.remove_prefix(1);
    }
    if (braces) {
        if (!rest.starts_with('}')) return refused;
        rest.remove_prefix(1);
    }
    if (!rest.empty()) return refused;
    return out;
}

}  // namespace kivdb
