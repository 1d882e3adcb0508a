// Statement routing: the four table shapes, the routing key and the 16-bit hash.
#include "main/routing_key.h"

#include "core/scanners.h"
#include "core/text_util.h"

namespace qorkiv {

namespace {

// Reduces a statement to a 16-bit routing value by text matching alone, without parsing it. The
// shape decides where the table name and the key are read from; table and key are then hashed
// together with FNV-1a, a table without a key goes through a simpler hash, and so does the whole
// text of an unrecognised statement. Every path ends in the same final mixing step. A misread key
// changes only the routing value, as nothing here alters the statement.
enum class KeySource : unsigned char { AfterWhere, AfterParen };

struct RoutedShape {
    std::string table;
    KeySource key_source;
};

constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kPlainSeed = 0x517cc1b727220a95ULL;
constexpr std::uint64_t kPrime = 0x100000001b3ULL;

bool is_name_byte(char c) { return kivdb::is_word_byte(c); }

std::optional<RoutedShape> recognise(std::string_view statement) {
    const std::string_view t = kivdb::trim(statement);
    // The shortest prefix below has seven bytes, so a text under six cannot match.
    if (t.size() < 6) return std::nullopt;
    std::optional<std::string> table;
    KeySource source = KeySource::AfterWhere;
    if (kivdb::istarts_with_ascii(t, "UPDATE ")) {
        // The offset is the length of the matched prefix, so the name must start right there:
        // "UPDATE  t" with two spaces finds an empty name and is not recognised.
        table = routing_identifier(t, 7);
    } else if (kivdb::istarts_with_ascii(t, "SELECT ")) {
        const std::optional<std::size_t> from = kivdb::find_select_from(t);
        if (!from) return std::nullopt;
        table = routing_identifier(t, *from + 6);
    } else if (kivdb::istarts_with_ascii(t, "INSERT INTO ")) {
        table = routing_identifier(t, 12);
        source = KeySource::AfterParen;
    } else if (kivdb::istarts_with_ascii(t, "DELETE FROM ")) {
        table = routing_identifier(t, 12);
    }
    if (!table) return std::nullopt;
    return RoutedShape{std::move(*table), source};
}

// Makes '7' and 7 the same key, so quoting a value does not change its route.
std::string_view strip_single_quotes(std::string_view text) {
    while (!text.empty() && text.front() == '\'') text.remove_prefix(1);
    while (!text.empty() && text.back() == '\'') text.remove_suffix(1);
    return text;
}

// The value after the first '=' behind " WHERE ", cut at white space or ';'.
std::string_view key_after_where(std::string_view statement) {
    // A single space is needed on both sides of the word; with a line break there instead, no key
    // is found and the table alone decides.
    const std::size_t where = kivdb::ifind_ascii(statement, " WHERE ");
    if (where == std::string_view::npos) return {};
    const std::string_view rest = statement.substr(where + 7);
    // The first '=' counts, whatever precedes it: "a > 1 AND b = 2" gives the key 2, and "a >= 5"
    // gives 5.
    const std::size_t eq = rest.find('=');
    if (eq == std::string_view::npos) return {};
    std::string_view value = kivdb::trim(rest.substr(eq + 1));
    std::size_t end = 0;
    while (end < value.size() && value[end] != ';' && kivdb::whitespace_length_at(value, end) == 0) {
        ++end;
    }
    return strip_single_quotes(value.substr(0, end));
}

// The first item after the first '(' (for VALUES ('k', ...) the key, for a column list the
// first column's name).
std::string_view key_after_paren(std::string_view trimmed) {
    // "INSERT INTO t VALUES (7, 'a')" gives 7, but "INSERT INTO t (id, name) VALUES (7, 'a')"
    // gives id, so inserts with the same first column listed share a route.
    const std::size_t open = trimmed.find('(');
    if (open == std::string_view::npos) return {};
    const std::string_view rest = trimmed.substr(open + 1);
    // Without a closing mark end is npos, and substr then takes the whole remainder.
    const std::size_t end = rest.find_first_of(",)");
    return strip_single_quotes(kivdb::trim(rest.substr(0, end)));
}

// The callers' multiply steps carry bits upward only, so the low bits kept at the end would miss
// what the high bits hold. The shifts fold the high half down.
std::uint64_t finalise(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return h;
}

std::uint64_t plain_hash(std::string_view bytes) {
    std::uint64_t h = kPlainSeed;
    // The cast keeps bytes above 127 from being sign-extended where char is signed, which would
    // change the hash between platforms.
    for (const char c : bytes) h = h * kPrime + static_cast<unsigned char>(c);
    return h;
}

std::uint64_t fnv_feed(std::uint64_t h, std::string_view bytes) {
    for (const char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * kPrime;
    return h;
}

}  // namespace

std::optional<std::string> routing_identifier(std::string_view text, std::size_t start) {
    if (start >= text.size()) return std::nullopt;
    std::size_t end = start;
    while (end < text.size() && is_name_byte(text[end])) ++end;
    if (end == start) return std::nullopt;
    return kivdb::to_upper_ascii(text.substr(start, end - start));
}

std::optional<std::string> routing_table_name(std::string_view statement) {
    std::optional<RoutedShape> shape = recognise(statement);
    if (!shape) return std::nullopt;
    return std::move(shape->table);
}

// "DELETE FROM accounts WHERE id = 7;" and "UPDATE Accounts SET x = 1 WHERE id = '7'" both hash
// ACCOUNTS with 7 and so get the same value.
std::uint16_t routing_hash(std::string_view statement) {
    const std::optional<RoutedShape> shape = recognise(statement);
    std::uint64_t h = 0;
    if (!shape) {
        // The text is hashed untrimmed and as written, so a difference in case or spacing gives a
        // different input.
        h = plain_hash(statement);
    } else {
        const std::string_view key = shape->key_source == KeySource::AfterWhere
                                         ? key_after_where(kivdb::trim(statement))
                                         : key_after_paren(kivdb::trim(statement));
        if (key.empty()) {
            h = plain_hash(shape->table);
        } else {
            h = fnv_feed(kFnvOffset, shape->table);
            // The separator keeps the boundary in the hash: without it, table AB with key C and
            // table A with key BC would feed the same bytes.
            h = fnv_feed(h, std::string_view("\xff", 1));
            h = fnv_feed(h, key);
        }
    }
    return static_cast<std::uint16_t>(finalise(h) & 0xffffU);
}

}  // namespace qorkiv
