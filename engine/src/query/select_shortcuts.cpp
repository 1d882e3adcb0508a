// The SELECT shortcuts: a small token matcher over the statement and one answer per shape.
#include "query/select_shortcuts.h"

#include <array>
#include <charconv>
#include <string>
#include <vector>

#include "core/text_util.h"
#include "query/point_index.h"
#include "query/result_typing.h"
#include "schema/partitions.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// Splits a statement into tokens, compares them with four fixed patterns and, on a match, answers
// from the table store or a key lookup. An empty optional is the one way to decline at every
// stage, from an unknown byte to an overflowing sum, so try_select_shortcut hands back either a
// complete result or nothing. A pattern yields its variable tokens as strings in pattern order,
// and the answer functions read these by position; a pattern and its function must therefore
// change together. The functions work on indexes into the engine's tables and hold no state
// between calls.
enum class TokenKind : unsigned char { Word, Integer, Symbol };

// An Integer keeps its sign in the text, so "-5" is one token; a Symbol is a single character.
struct Token {
    TokenKind kind = TokenKind::Symbol;
    std::string text;  // words upper-cased
};

// Tests ASCII ranges only, so a byte of a non-ASCII name makes tokenize decline.
bool is_word_byte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The statement as tokens; nothing when it holds anything the shapes never contain (literals,
// comments, quoted names, other punctuation, a second statement).
std::optional<std::vector<Token>> tokenize(std::string_view text) {
    text = trim(text);
    while (!text.empty() && text.back() == ';') text = trim(text.substr(0, text.size() - 1));
    std::vector<Token> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++i;
        } else if (is_digit(c) ||
                   ((c == '-' || c == '+') && i + 1 < text.size() && is_digit(text[i + 1]))) {
            // Starts past the first byte, which is either a digit or a sign already known to have
            // a digit after it.
            std::size_t j = i + 1;
            while (j < text.size() && is_digit(text[j])) ++j;
            // Keeps 1.5 and 12abc from being read as the integer 1 or 12 followed by something
            // else.
            if (j < text.size() && (is_word_byte(text[j]) || text[j] == '.')) return std::nullopt;
            out.push_back({TokenKind::Integer, std::string(text.substr(i, j - i))});
            i = j;
        } else if (is_word_byte(c)) {
            std::size_t j = i;
            while (j < text.size() && is_word_byte(text[j])) ++j;
            // Upper-casing lets keywords match in any case; match lower-cases the names again, so
            // ID and id both look up "id".
            out.push_back({TokenKind::Word, to_upper_ascii(text.substr(i, j - i))});
            i = j;
        } else if (c == '(' || c == ')' || c == '*' || c == '=') {
            out.push_back({TokenKind::Symbol, std::string(1, c)});
            ++i;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// A pattern element: a keyword or symbol to match exactly, or a slot taking one token.
enum class Slot : unsigned char { Exact, Name, Integer };

// The text matters only for an Exact element; the other slots leave it empty.
struct Element {
    Slot slot = Slot::Exact;
    std::string_view text;
};

constexpr Element kw(std::string_view t) { return {Slot::Exact, t}; }
constexpr Element kName{Slot::Name, {}};
constexpr Element kInteger{Slot::Integer, {}};

// Words that pass as a Word token but must not fill a Name slot: SELECT NULL FROM t WHERE id = 1
// would otherwise be looked up as a column called "null".
constexpr std::array kReserved = {std::string_view("SELECT"), std::string_view("FROM"),
                                  std::string_view("WHERE"),  std::string_view("AND"),
                                  std::string_view("OR"),     std::string_view("NOT"),
                                  std::string_view("NULL"),   std::string_view("TRUE"),
                                  std::string_view("FALSE"),  std::string_view("DISTINCT")};

bool is_name(const Token& t) {
    if (t.kind != TokenKind::Word || is_digit(t.text[0])) return false;
    for (const std::string_view r : kReserved) {
        if (t.text == r) return false;
    }
    return true;
}

// The slot tokens when `tokens` is exactly the pattern, names lower-cased.
template <std::size_t N>
std::optional<std::vector<std::string>> match(const std::vector<Token>& tokens,
                                              const std::array<Element, N>& pattern) {
    // Equal length keeps tokens[i] in range below and rejects extra clauses, such as a trailing
    // LIMIT 1.
    if (tokens.size() != N) return std::nullopt;
    // Exact elements add nothing here: SELECT v FROM t WHERE id = 7 gives {"v", "t", "id", "7"}.
    std::vector<std::string> slots;
    for (std::size_t i = 0; i < N; ++i) {
        const Token& t = tokens[i];
        switch (pattern[i].slot) {
            case Slot::Exact:
                if (t.text != pattern[i].text) return std::nullopt;
                break;
            case Slot::Name:
                if (!is_name(t)) return std::nullopt;
                slots.push_back(to_lower_ascii(t.text));
                break;
            case Slot::Integer:
                if (t.kind != TokenKind::Integer) return std::nullopt;
                slots.push_back(t.text);
                break;
        }
    }
    return slots;
}

// Slots: column, table, key column, integer.
constexpr std::array kPointShape = {kw("SELECT"), kName, kw("FROM"), kName,
                                    kw("WHERE"),  kName, kw("="),    kInteger};
constexpr std::array kCountShape = {kw("SELECT"), kw("COUNT"), kw("("), kw("*"),
                                    kw(")"),      kw("FROM"),  kName};
// Slots: table, key column, integer. It has eight elements like kPointShape, but "*" is not a
// Word, so no statement matches both.
constexpr std::array kKeyRowShape = {kw("SELECT"), kw("*"), kw("FROM"), kName,
                                     kw("WHERE"),  kName,   kw("="),    kInteger};
// Slots: summed column, table, key column, integer.
constexpr std::array kSumShape = {kw("SELECT"), kw("SUM"),   kw("("), kName,   kw(")"), kw("FROM"),
                                  kName,        kw("WHERE"), kName,   kw("="), kInteger};

// The live table stored under exactly this (lower-case) name; nothing for a table under
// row-level security, whose rows only the general path filters, or a partitioned table, whose
// rows the general path gathers from its partitions.
std::optional<std::size_t> table_named(const Engine& engine, std::string_view name) {
    if (engine.rls_enabled_tables.count(std::string(name)) != 0) return std::nullopt;
    const TableStore& store = engine.store();
    for (std::size_t t = 0; t < store.tables.size(); ++t) {
        // Entries that are not live still occupy a position, so they are skipped by flag; the
        // returned index also selects the table's rows in store.rows.
        if (store.tables[t].live && store.tables[t].name == name) {
            if (!partition_tables(engine, t).empty()) return std::nullopt;
            return t;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> column_named(const TableDef& table, std::string_view name) {
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
        if (table.columns[c].name == name) return c;
    }
    return std::nullopt;
}

// The sign is removed because from_chars accepts a leading minus but not a plus. A value outside
// 64 bits, such as 9223372036854775808, yields nothing, so the shortcut declines instead of
// wrapping.
std::optional<std::int64_t> integer_of(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool is_integer_type(ValueType type) {
    return type == ValueType::Integer || type == ValueType::BigInt || type == ValueType::SmallInt ||
           type == ValueType::Serial;
}

// Confirms that the table and both columns exist, then leaves the lookup to point_select, which
// takes the table first although the column comes first in the slots.
std::optional<QueryResult> point_query(Engine& engine, const std::vector<std::string>& s) {
    const auto table = table_named(engine, s[1]);
    const auto key = integer_of(s[3]);
    if (!table || !key) return std::nullopt;
    const TableDef& def = engine.store().tables[*table];
    if (!column_named(def, s[2]) || !column_named(def, s[0])) return std::nullopt;
    return point_select(engine, s[1], s[0], s[2], *key);
}

// Reads the store's live-row counter instead of scanning. The counter knows nothing of row filters
// or partitions, which is why table_named must have turned such tables away first.
std::optional<QueryResult> row_count(Engine& engine, const std::vector<std::string>& s) {
    const auto table = table_named(engine, s[0]);
    if (!table) return std::nullopt;
    const auto live = static_cast<std::int64_t>(engine.store().tables[*table].live_rows);
    QueryResult result = QueryResult::rowset({declared_column("count", ValueType::BigInt)},
                                             {{std::to_string(live)}});
    return result;
}

// The key row through the key structure, which keeps a PRIMARY KEY column unique.
std::optional<QueryResult> key_row(Engine& engine, const std::vector<std::string>& s) {
    const auto table = table_named(engine, s[0]);
    if (!table) return std::nullopt;
    const TableDef& def = engine.store().tables[*table];
    const auto key = column_named(def, s[1]);
    const auto value = integer_of(s[2]);
    // The literal is parsed again below as the key column's own type, so that type has to be an
    // integer one.
    if (!key || !value || !is_integer_type(def.columns[*key].value_type)) return std::nullopt;
    const KeyProbe probe =
        probe_key(engine, *table, *key, parse_value(s[2], def.columns[*key].value_type));
    // Declined means that the probe gives no answer, unlike a key that is absent: that one falls
    // through and returns the columns with zero rows.
    if (probe.outcome == KeyLookup::Declined) return std::nullopt;
    std::vector<ResultColumn> columns;
    for (std::size_t c = 0; c < def.columns.size(); ++c) {
        columns.push_back(table_column(engine, def.columns[c].name, *table, c));
    }
    std::vector<ResultRow> rows;
    if (probe.outcome == KeyLookup::Found) {
        ResultRow cells;
        std::vector<Value> scratch;
        for (const Value& v : engine.store().rows[*table][probe.row].cells(scratch)) {
            cells.push_back(value_to_text(v));
        }
        // A stored row may hold fewer cells than the table has columns; with two cells and three
        // columns, the third is shown as NULL.
        cells.resize(columns.size(), std::string(kNullCell));
        rows.push_back(std::move(cells));
    }
    return QueryResult::rowset(std::move(columns), std::move(rows));
}

// The sum of an integer column over the rows whose integer key equals the literal. A sum over
// no value (SUM is then NULL) and an overflow decline: the general path types and reports them.
std::optional<QueryResult> column_sum(Engine& engine, const std::vector<std::string>& s) {
    const auto table = table_named(engine, s[1]);
    if (!table) return std::nullopt;
    const TableDef& def = engine.store().tables[*table];
    const auto summed = column_named(def, s[0]);
    const auto key = column_named(def, s[2]);
    const auto value = integer_of(s[3]);
    if (!summed || !key || !value || !is_integer_type(def.columns[*summed].value_type) ||
        !is_integer_type(def.columns[*key].value_type)) {
        return std::nullopt;
    }
    std::int64_t sum = 0;
    // Tells a sum of zero from no sum at all: 5 and -5 leave sum at 0 with any set, which is a
    // real answer.
    bool any = false;
    for (const RowSlot& row : engine.store().rows[*table]) {
        // A row too short to hold both columns cannot count: a missing key equals no literal, and
        // a missing value adds nothing.
        if (!row.live || row.width() <= std::max(*summed, *key)) continue;
        const CellView k = row.view(*key);
        const CellView v = row.view(*summed);
        if (k.is_null || k.int_val != *value || v.is_null) continue;
        // On overflow the wrapped value is already in sum, so the function must leave at once and
        // not use it.
        if (__builtin_add_overflow(sum, v.int_val, &sum)) return std::nullopt;
        any = true;
    }
    if (!any) return std::nullopt;
    // The sum of BIGINTs is a NUMERIC, of smaller integers a BIGINT.
    const bool wide = def.columns[*summed].value_type == ValueType::BigInt;
    return QueryResult::rowset(
        {declared_column("sum", wide ? ValueType::Numeric : ValueType::BigInt)},
        {{std::to_string(sum)}});
}

using Shortcut = std::optional<QueryResult> (*)(Engine&, const std::vector<std::string>&);

// An empty result means either that the shape did not match or that its answer function declined;
// the caller treats both alike.
template <std::size_t N>
std::optional<QueryResult> try_shape(Engine& engine, const std::vector<Token>& tokens,
                                     const std::array<Element, N>& shape, Shortcut answer) {
    const auto slots = match(tokens, shape);
    if (!slots) return std::nullopt;
    return answer(engine, *slots);
}

}  // namespace

// The four patterns exclude one another, so their order does not affect the answer; after a
// matched shape declines, the remaining attempts simply fail to match.
std::optional<QueryResult> try_select_shortcut(Engine& engine, std::string_view text) {
    const auto tokens = tokenize(text);
    if (!tokens || tokens->empty()) return std::nullopt;
    if (auto r = try_shape(engine, *tokens, kPointShape, &point_query)) return r;
    if (auto r = try_shape(engine, *tokens, kCountShape, &row_count)) return r;
    if (auto r = try_shape(engine, *tokens, kKeyRowShape, &key_row)) return r;
    return try_shape(engine, *tokens, kSumShape, &column_sum);
}

}  // namespace kivdb
