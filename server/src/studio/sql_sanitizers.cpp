// The checks every request value passes before the console writes it into SQL text.
#include "studio/sql_sanitizers.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "compat/call_text.h"
#include "core/quoting.h"
#include "core/text_util.h"
#include "schema/relog_writers.h"
#include "studio/studio_json.h"

namespace qorkiv {

namespace {

// Turns request values into pieces of SQL text, or refuses them with an Error saying why. The
// methods that take a body and a key fetch the field with required_body_field, pass its error on
// unchanged, and then check or quote the text. Quoting methods limit the length and accept a wide
// range of characters, while the unquoted forms accept a small set of them. is_table_privilege and
// is_word_list only answer yes or no, so their caller keeps using the text it passed in.
bool is_ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Judges single characters only: "1-2" passes here and is refused later by well_formed_number.
bool is_numeric_char(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '.'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An optional minus sign, digits, and optionally a full stop followed by digits.
bool well_formed_number(std::string_view text) {
    if (text.starts_with('-')) text.remove_prefix(1);
    // For "-12.5" the sign is gone, `whole` is 2 and ".5" remains. With no digit before the full
    // stop, as in "-" or ".5", the number is refused.
    const std::size_t whole = std::find_if_not(text.begin(), text.end(), is_digit) - text.begin();
    if (whole == 0) return false;
    text.remove_prefix(whole);
    if (text.empty()) return true;
    // A full stop must have digits after it, so "12." is refused.
    if (text.front() != '.' || text.size() == 1) return false;
    return std::all_of(text.begin() + 1, text.end(), is_digit);
}

bool is_identifier_char(char c) { return is_ascii_alnum(c) || c == '_'; }

// The character (whole, when it is a UTF-8 sequence) that starts at pos.
std::string character_at(std::string_view text, std::size_t pos) {
    // Takes in the continuation bytes (10xxxxxx) that follow, so an error message quotes a letter
    // such as é whole and not half a sequence. `pos` must lie inside the text, as a position found
    // by first_refused does.
    std::size_t end = pos + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    return std::string(text.substr(pos, end - pos));
}

// The first byte of text not accepted by `allowed`, or npos.
template <typename Allowed>
std::size_t first_refused(std::string_view text, Allowed allowed) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!allowed(text[i])) return i;
    }
    return std::string_view::npos;
}

}  // namespace

kivdb::Result<std::string> sanitize_sql_value(std::string_view text) {
    // The limit applies to the text before quoting: 4,096 single quotes pass and become 8,194
    // bytes. An empty text passes too, as an empty literal.
    if (text.size() > kMaxSqlValueBytes) return kivdb::Error{"Value too long (max 4096 chars)"};
    if (text.find('\0') != std::string_view::npos) return kivdb::Error{"Null byte in value"};
    return kivdb::quoted_literal(text);
}

kivdb::Result<std::string> sql_quoted_value(std::string_view body, std::string_view key) {
    const kivdb::Result<std::string> value = required_body_field(body, key);
    if (!value) return value;
    return sanitize_sql_value(*value);
}

kivdb::Result<std::string> sql_numeric_value(std::string_view body, std::string_view key) {
    const kivdb::Result<std::string> field = required_body_field(body, key);
    if (!field) return field;
    const std::string& value = *field;
    if (value.empty()) return kivdb::Error{"Empty numeric value"};
    // Runs before the shape check so that the message can name the character: "1e5" is refused for
    // its 'e', "1--" for its shape.
    if (const std::size_t bad = first_refused(value, is_numeric_char); bad != std::string::npos) {
        return kivdb::Error{"Invalid character '" + character_at(value, bad) +
                            "' in numeric value"};
    }
    if (!well_formed_number(value)) return kivdb::Error{"Invalid numeric value '" + value + "'"};
    return value;
}

kivdb::Result<std::string> sql_identifier_value(std::string_view body, std::string_view key) {
    const kivdb::Result<std::string> value = required_body_field(body, key);
    if (!value) return value;
    return sanitize_sql_identifier(*value);
}

kivdb::Result<std::string> sanitize_sql_identifier(std::string_view text) {
    if (text.empty()) return kivdb::Error{"Empty identifier"};
    if (text.size() > kMaxSqlIdentifierBytes) {
        return kivdb::Error{"Identifier too long (max 128 chars)"};
    }
    // Works byte by byte, so a non-ASCII letter is refused at its first byte, where character_at
    // can read it whole.
    if (const std::size_t bad = first_refused(text, is_identifier_char); bad != std::string::npos) {
        return kivdb::Error{"Invalid character '" + character_at(text, bad) +
                            "' in identifier — only [a-zA-Z0-9_] allowed"};
    }
    return std::string(text);
}

// Unlike sanitize_sql_identifier it does not restrict the characters, so the result must be used
// with its quotes. The limit counts the bytes before quoting.
kivdb::Result<std::string> quoted_sql_name(std::string_view name) {
    if (name.empty()) return kivdb::Error{"Empty name"};
    if (name.size() > kMaxSqlIdentifierBytes) return kivdb::Error{"Name too long (max 128 bytes)"};
    return kivdb::quoted_identifier(name);
}

kivdb::Result<std::string> sql_name_value(std::string_view body, std::string_view key) {
    const kivdb::Result<std::string> value = required_body_field(body, key);
    if (!value) return value;
    return quoted_sql_name(*value);
}

kivdb::Result<std::string> sanitize_qualified_identifier(std::string_view text) {
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        // For "public.users" the parts are "public" and then, from position 7, "users". The length
        // limit applies to each part, not the whole, and an empty part, as in "a..b" or "a.", is
        // refused as an empty identifier.
        const std::string_view part =
            text.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (auto checked = sanitize_sql_identifier(part); !checked) return checked;
        if (dot == std::string_view::npos) return std::string(text);
        start = dot + 1;
    }
}

namespace {

// Each item is compared with these as a whole, so the two words of "ALL PRIVILEGES" match as one
// entry.
constexpr std::string_view kTablePrivileges[] = {"SELECT",  "INSERT",   "UPDATE",
                                                 "DELETE",  "TRUNCATE", "REFERENCES",
                                                 "TRIGGER", "ALL",      "ALL PRIVILEGES"};

// Calls `item` with each trimmed comma-separated item; false as soon as one answers false.
template <typename Item>
bool every_item(std::string_view text, Item item) {
    // An empty text, or one ending in a comma, still yields an empty item; both callers refuse it,
    // so "SELECT," fails.
    while (true) {
        const std::size_t comma = text.find(',');
        if (!item(kivdb::trim(text.substr(0, comma)))) return false;
        if (comma == std::string_view::npos) return true;
        text.remove_prefix(comma + 1);
    }
}

bool is_words(std::string_view item) {
    // "CREATE TABLE" passes and "CREATE  TABLE" with two blanks does not. The emptiness test comes
    // first because front() and back() need a character.
    if (item.empty() || item.front() == ' ' || item.back() == ' ' ||
        item.find("  ") != std::string_view::npos) {
        return false;
    }
    return std::all_of(item.begin(), item.end(),
                       [](char c) { return c == ' ' || is_identifier_char(c); });
}

}  // namespace

bool is_table_privilege(std::string_view text) {
    return every_item(text, [](std::string_view item) {
        return std::any_of(
            std::begin(kTablePrivileges), std::end(kTablePrivileges),
            [item](std::string_view known) { return kivdb::iequals_ascii(item, known); });
    });
}

bool is_word_list(std::string_view text) { return every_item(text, is_words); }

}  // namespace qorkiv
