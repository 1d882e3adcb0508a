// Locating a failure's quoted token or name in the statement text the client sent.
#include "statement/error_position.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>

#include "core/keywords.h"
#include "core/text_util.h"

namespace kivdb {

namespace {

// The message shapes that quote what the failure is about: the text before the name and the
// text that ends it.
struct QuotedName {
    std::string_view before;
    std::string_view after;
    // What follows the name where the statement uses it as the message means: "." after a
    // qualifier, whose table name may also stand in FROM first.
    std::string_view followed_by = {};
};

constexpr QuotedName kQuotedNames[] = {
    {"syntax error at or near \"", "\""},
    {"column \"", "\" does not exist"},
    {"relation \"", "\" does not exist"},
    {"missing FROM-clause entry for table \"", "\"", "."},
    {"invalid reference to FROM-clause entry for table \"", "\"", "."},
    {"column or expression '", "' does not exist"},
    {"Table '", "' does not exist"},
    {"Table '", "' not found"},
    {"function ", "("},
    {"column ", " does not exist"},
};

// The name a message quotes, and what follows it in the statement.
struct QuotedUse {
    std::string_view name;
    std::string_view followed_by;
};

std::optional<QuotedUse> quoted_name(std::string_view message) {
    for (const QuotedName& shape : kQuotedNames) {
        if (!message.starts_with(shape.before)) continue;
        const std::string_view rest = message.substr(shape.before.size());
        const std::size_t end = rest.find(shape.after);
        if (end == std::string_view::npos || end == 0) continue;
        return QuotedUse{rest.substr(0, end), shape.followed_by};
    }
    return std::nullopt;
}

bool is_leading_statement_word(std::string_view upper) {
    constexpr std::string_view kWords[] = {"SELECT", "WITH",   "VALUES", "TABLE",
                                           "INSERT", "UPDATE", "DELETE", "CREATE"};
    return std::find(std::begin(kWords), std::end(kWords), upper) != std::end(kWords);
}

// A match is whole when it neither continues nor is continued by a name.
bool whole_at(std::string_view text, std::size_t at, std::size_t length) {
    const bool starts = at == 0 || !is_word_byte(text[at - 1]) || !is_word_byte(text[at]);
    const std::size_t end = at + length;
    const bool ends = end >= text.size() || !is_word_byte(text[end]) || !is_word_byte(text[end - 1]);
    return starts && ends;
}

std::uint32_t character_position(std::string_view text, std::size_t byte_offset) {
    return static_cast<std::uint32_t>(utf8_char_count(text.substr(0, byte_offset)) + 1);
}

// GRANT and REVOKE look their relation up after parsing, as PostgreSQL's utility statements do,
// so PostgreSQL reports no position for a relation they do not find.
bool names_relation_after_parsing(std::string_view raw, std::string_view message) {
    if (!message.starts_with("relation \"")) return false;
    const std::string keys = to_upper_ascii(trim(raw));
    return keys.starts_with("GRANT") || keys.starts_with("REVOKE");
}

}  // namespace

std::uint32_t error_position(std::string_view raw, std::string_view message) {
    const std::optional<QuotedUse> use = quoted_name(message);
    if (!use || names_relation_after_parsing(raw, message)) return 0;
    const std::string keys = recognition_copy(raw);
    const std::string wanted = to_upper_ascii(use->name);
    // A statement that begins with a word that begins statements never breaks at that word
    // (SELECT a, SELECT 1 breaks at the second SELECT).
    const bool skip_leading = message.starts_with("syntax error at or near \"") &&
                              is_leading_statement_word(wanted);
    const std::size_t start = keys.find_first_not_of(" \t\r\n(");
    for (std::size_t at = keys.find(wanted); at != std::string::npos;
         at = keys.find(wanted, at + 1)) {
        if (skip_leading && at == start) continue;
        if (!std::string_view(keys).substr(at + wanted.size()).starts_with(use->followed_by)) {
            continue;
        }
        if (whole_at(keys, at, wanted.size())) return character_position(raw, at);
    }
    return 0;
}

std::size_t utf8_char_count(std::string_view text) {
    std::size_t characters = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
    }
    return characters;
}

}  // namespace kivdb
