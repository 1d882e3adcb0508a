// Reading a statement's lock needs: a small tokenizer, the row-statement shapes, and the
// catalog checks that make a table plain.
#include "statement/write_lock_needs.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/text_util.h"
#include "dml/ledger_tables.h"
#include "state/engine.h"
#include "statement/session_statements.h"
#include "statement/shared_reads.h"

namespace kivdb {

namespace {

// --- tokens ---

// Excluded: a column of an upsert's proposed row (EXCLUDED.c), its text the column's name.
enum class TokenKind : std::uint8_t { Word, Number, String, Symbol, Excluded };

// A token only views the statement's text, so that text must outlive the token list and each
// cursor over it.
struct Token {
    TokenKind kind;
    std::string_view text;  // a string's text without its quotes ('' kept doubled)
};

bool word_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool word_char(char c) { return word_start(c) || (c >= '0' && c <= '9'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

// Tried before the one-character symbols, so "<=" becomes one token and not "<" followed by "=".
// "->" is listed only so that tokens_of can recognise it and turn the text down.
constexpr std::array<std::string_view, 6> kTwoCharSymbols{"<=", ">=", "<>", "!=", "||", "->"};
constexpr std::string_view kOneCharSymbols = "(),=<>+-*/%";

// Finds the quote that closes the literal opened at `open`; npos when the text ends first. A
// doubled quote is stepped over as a pair: in 'it''s' the quotes at 3 and 4 are skipped and the
// one at 6 is returned.
std::size_t string_end(std::string_view sql, std::size_t open) {
    for (std::size_t at = open + 1; at < sql.size(); ++at) {
        if (sql[at] != '\'') continue;
        if (at + 1 < sql.size() && sql[at + 1] == '\'') {
            ++at;
            continue;
        }
        return at;
    }
    return std::string_view::npos;
}

std::size_t word_end(std::string_view sql, std::size_t at) {
    while (at < sql.size() && word_char(sql[at])) ++at;
    return at;
}

// Where "EXCLUDED.c" starting at `at` ends, the word EXCLUDED ending at `dot`; npos when the
// text there is not one.
std::size_t excluded_column_end(std::string_view sql, std::size_t at, std::size_t dot) {
    // At least one letter or underscore must follow the dot, so "EXCLUDED." and "EXCLUDED.1" are
    // not columns. For "EXCLUDED.qty" at 0 the dot is at 8 and the end returned is 12, from which
    // the caller cuts "qty".
    if (!iequals_ascii(sql.substr(at, dot - at), "excluded") || dot + 1 >= sql.size() ||
        !word_start(sql[dot + 1])) {
        return std::string_view::npos;
    }
    return word_end(sql, dot + 1);
}

// Takes digits and dots in any mix, so 1.5 is one token. Whether the number may serve as an
// integer key is decided later, in key_text.
std::size_t number_end(std::string_view sql, std::size_t at) {
    while (at < sql.size() && (digit(sql[at]) || sql[at] == '.')) ++at;
    return at;
}

// Nothing for a text holding what the shapes never take: quoted names, comments, dollar quotes,
// casts, escape strings, qualified names, parameters.
std::optional<std::vector<Token>> tokens_of(std::string_view sql) {
    // Giving up here is not an error: the caller then judges the raw text with
    // read_or_whole_engine, so an unfamiliar character costs concurrency, not correctness. The
    // same holds for each shape below that returns nothing.
    std::vector<Token> tokens;
    std::size_t at = 0;
    while (at < sql.size()) {
        const char c = sql[at];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
            ++at;
        } else if (word_start(c)) {
            const std::size_t end = word_end(sql, at);
            // A dot right after a word means a qualified name, which could refer to another schema
            // or table; only EXCLUDED.c passes.
            if (end < sql.size() && sql[end] == '.') {
                const std::size_t column_end = excluded_column_end(sql, at, end);
                if (column_end == std::string_view::npos) return std::nullopt;
                tokens.push_back({TokenKind::Excluded, sql.substr(end + 1, column_end - end - 1)});
                at = column_end;
                continue;
            }
            // A word touching a quote is a prefixed literal such as E'...', whose escapes
            // string_end does not know; its closing quote could be found in the wrong place.
            if (end < sql.size() && sql[end] == '\'') return std::nullopt;
            tokens.push_back({TokenKind::Word, sql.substr(at, end - at)});
            at = end;
        } else if (digit(c)) {
            const std::size_t end = number_end(sql, at);
            // Turns down 1e5 and 12ab, which would otherwise split into a number and a separate
            // word.
            if (end < sql.size() && word_char(sql[end])) return std::nullopt;
            tokens.push_back({TokenKind::Number, sql.substr(at, end - at)});
            at = end;
        } else if (c == '\'') {
            const std::size_t end = string_end(sql, at);
            // An unterminated literal leaves the rest of the text unreadable, so no shape is
            // tried.
            if (end == std::string_view::npos) return std::nullopt;
            tokens.push_back({TokenKind::String, sql.substr(at + 1, end - at - 1)});
            at = end + 1;
        } else if (at + 1 < sql.size() && std::find(kTwoCharSymbols.begin(), kTwoCharSymbols.end(),
                                                    sql.substr(at, 2)) != kTwoCharSymbols.end()) {
            if (sql.substr(at, 2) == "->") return std::nullopt;
            tokens.push_back({TokenKind::Symbol, sql.substr(at, 2)});
            at += 2;
        } else if (kOneCharSymbols.find(c) != std::string_view::npos) {
            if ((c == '-' || c == '/') && at + 1 < sql.size() && sql[at + 1] == c) {
                return std::nullopt;  // a comment
            }
            if (c == '/' && at + 1 < sql.size() && sql[at + 1] == '*') return std::nullopt;
            tokens.push_back({TokenKind::Symbol, sql.substr(at, 1)});
            // A semicolon is accepted only when nothing but blanks and more semicolons follow.
            // With "DELETE ...; DELETE ..." the first one fails this test and falls to the branch
            // below, so a second statement can't hide behind a shape that fits the first.
            ++at;
        } else if (c == ';' && sql.find_first_not_of(" \t\r\n\f;", at) == std::string_view::npos) {
            break;
        } else {
            return std::nullopt;
        }
    }
    return tokens;
}

// --- reading tokens ---

class Cursor {
  public:
    // Keeps a reference to the token list, which must outlive the cursor. Copying a cursor copies
    // its place, which lets point_select read the same tokens twice and transaction_word probe
    // without moving its caller.
    explicit Cursor(const std::vector<Token>& tokens) : tokens_(tokens) {}
    bool done() const { return at_ >= tokens_.size(); }
    const Token* peek() const { return done() ? nullptr : &tokens_[at_]; }
    const Token* take() { return done() ? nullptr : &tokens_[at_++]; }
    // Moves on only when the keyword matches, so a failed probe leaves the cursor where it was and
    // the callers can try one alternative after another. symbol() and name() keep the same rule.
    bool word(std::string_view keyword) {
        const Token* t = peek();
        if (t == nullptr || t->kind != TokenKind::Word || !iequals_ascii(t->text, keyword)) {
            return false;
        }
        ++at_;
        return true;
    }
    bool symbol(std::string_view symbol) {
        const Token* t = peek();
        if (t == nullptr || t->kind != TokenKind::Symbol || t->text != symbol) return false;
        ++at_;
        return true;
    }
    // Accepts any word, keywords included; the caller's catalog lookup decides whether it names
    // something.
    std::optional<std::string_view> name() {
        const Token* t = peek();
        if (t == nullptr || t->kind != TokenKind::Word) return std::nullopt;
        ++at_;
        return t->text;
    }

  private:
    const std::vector<Token>& tokens_;
    std::size_t at_ = 0;
};

// --- plain tables ---

struct PlainTable {
    // Index into the store's tables, the same number that index, trigger, foreign key and default
    // records use to refer to the table.
    std::size_t position = 0;
    // The table's only key column; none when it has no key.
    std::optional<std::size_t> key;
};

// Compares only the part before the first separator: with ':' the mark "orders:card" belongs to
// table "orders". A text without the separator names no table.
bool names_table(std::string_view qualified, std::string_view table, char separator) {
    const std::size_t cut = qualified.find(separator);
    return cut != std::string_view::npos && iequals_ascii(qualified.substr(0, cut), table);
}

// Whether anything besides the row itself happens when the table's rows change.
bool has_row_side_effects(const Engine& engine, std::size_t position, std::string_view name) {
    // The sets below are looked up by exact text, so the name is lowered first; the list scans
    // further down compare without regard to case or by position.
    const std::string lower = to_lower_ascii(name);
    if (is_ledger_table(lower) || engine.immutable_tables.count(lower) != 0 ||
        engine.rls_enabled_tables.count(lower) != 0 ||
        engine.access.rls_policies.count(lower) != 0 || engine.partitions.parents.count(lower)) {
        return true;
    }
    if (engine.settings.kivpound_enabled && iequals_ascii(engine.settings.kivpound_table, lower)) {
        return true;
    }
    const auto on_table = [&](const auto& records, const auto& of) {
        return std::any_of(records.begin(), records.end(), of);
    };
    // A hit in any of these catalogs means that a change to the row may read or write something
    // its row lock does not cover, so the table is not plain. A new feature that acts on row
    // changes needs a check here too.
    return on_table(engine.triggers, [&](const TriggerDef& t) { return t.table == position; }) ||
           on_table(engine.foreign_keys,
                    [&](const ForeignKeyDef& f) {
                        return f.child_table == position || f.parent_table == position;
                    }) ||
           on_table(engine.partitions.partitions,
                    [&](const PartitionBound& p) { return iequals_ascii(p.name, lower); }) ||
           on_table(engine.bitmap_indexes,
                    [&](const BitmapIndexDef& b) { return iequals_ascii(b.table, lower); }) ||
           on_table(engine.dna_columns,
                    [&](const auto& column) { return iequals_ascii(column.first, lower); }) ||
           on_table(engine.encrypted_columns,
                    [&](const std::string& mark) { return names_table(mark, lower, ':'); }) ||
           on_table(engine.access.dbms_rls_policies,
                    [&](const auto& policy) { return names_table(policy.first, lower, '.'); }) ||
           on_table(engine.column_defaults,
                    [&](const auto& entry) { return entry.first.first == position; });
}

// The key column sets of the table: its unique and primary key indexes and column constraints.
std::vector<std::vector<std::size_t>> key_sets(const Engine& engine, std::size_t position) {
    // Each key is kept as a sorted column list and added once. A primary key on column 0 that
    // appears both as an index and as a column constraint gives {0} twice, and must count as one
    // key or plain_table would turn the table down for having two.
    std::vector<std::vector<std::size_t>> keys;
    const auto add = [&](std::vector<std::size_t> columns) {
        std::sort(columns.begin(), columns.end());
        if (std::find(keys.begin(), keys.end(), columns) == keys.end()) {
            keys.push_back(std::move(columns));
        }
    };
    for (const IndexDef& index : engine.index_defs) {
        if (index.table == position && index.is_key()) add(index.columns);
    }
    const std::vector<ColumnDef>& columns = engine.store().tables[position].columns;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const ConstraintKind kind = columns[c].constraint_kind;
        if (kind == ConstraintKind::PrimaryKey || kind == ConstraintKind::Unique) add({c});
    }
    return keys;
}

// The types for which key_text can produce one canonical spelling. Adding a type here needs a
// matching branch there, or equal keys could get different lock names.
bool key_type(ValueType type) {
    return type == ValueType::Integer || type == ValueType::BigInt || type == ValueType::SmallInt ||
           type == ValueType::Text || type == ValueType::Varchar;
}

// Nothing means "not plain" as well as "no such table"; either way the statement is left to the
// fallback. A result without a key is of use only to literal_insert, since the other shapes need a
// key to name their row.
std::optional<PlainTable> plain_table(const Engine& engine, std::string_view name) {
    const TableStore& store = engine.store();
    const std::optional<std::size_t> position = find_table_index(store, name);
    // Guards the lookup below as well as the callers, which index the store by this position
    // without checking it again.
    if (!position || *position >= store.rows.size()) return std::nullopt;
    const TableDef& table = store.tables[*position];
    if (has_row_side_effects(engine, *position, table.name)) return std::nullopt;
    // A serial column draws its value from state shared by all rows, which no row lock covers.
    if (std::any_of(table.columns.begin(), table.columns.end(),
                    [](const ColumnDef& c) { return c.value_type == ValueType::Serial; })) {
        return std::nullopt;
    }
    // Rows may share a DEFERRABLE key until COMMIT: no key names one row of such a table, and
    // its writers take turns, so that a later COMMIT meets the key an earlier one kept.
    if (std::any_of(engine.index_defs.begin(), engine.index_defs.end(), [&](const IndexDef& i) {
            return i.table == *position && i.deferrable;
        })) {
        return std::nullopt;
    }
    const std::vector<std::vector<std::size_t>> keys = key_sets(engine, *position);
    if (keys.empty()) return PlainTable{*position, std::nullopt};
    // With two keys, a statement holding the lock of one key value could still collide with a row
    // through the other. A key of several columns can't be named by one literal. Both are turned
    // down.
    if (keys.size() != 1 || keys.front().size() != 1) return std::nullopt;
    const std::size_t key = keys.front().front();
    if (key >= table.columns.size() || !key_type(table.columns[key].value_type)) {
        return std::nullopt;
    }
    return PlainTable{*position, key};
}

std::optional<std::size_t> column_of(const Engine& engine, const PlainTable& table,
                                     std::string_view name) {
    const std::vector<ColumnDef>& columns = engine.store().tables[table.position].columns;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (iequals_ascii(columns[c].name, name)) return c;
    }
    return std::nullopt;
}

// The plain table named next, after `word` when one is given.
std::optional<PlainTable> named_plain_table(Cursor& cursor, const Engine& engine,
                                            std::string_view word = {}) {
    // The leading word, when asked for, must be there: "DELETE t" without FROM fits no shape.
    if (!word.empty() && !cursor.word(word)) return std::nullopt;
    const std::optional<std::string_view> name = cursor.name();
    if (!name) return std::nullopt;
    return plain_table(engine, *name);
}

// --- keys and expressions ---

// The canonical text of a key literal for a key column of `type`.
std::optional<std::string> key_text(Cursor& cursor, ValueType type) {
    // The lock name is built from this text, so spellings of one value must come out the same: for
    // an integer key 7, 007 and '7' all give "7", and -0 gives "0". Without that, two transactions
    // could change one row under different locks.
    const bool negative = cursor.symbol("-");
    const Token* literal = cursor.take();
    if (literal == nullptr) return std::nullopt;
    if (type == ValueType::Text || type == ValueType::Varchar) {
        if (negative || literal->kind != TokenKind::String) return std::nullopt;
        // The token still holds doubled quotes, so its text is not the value the row stores; such
        // keys are left to the fallback.
        if (literal->text.find('\'') != std::string_view::npos) return std::nullopt;
        return std::string(literal->text);
    }
    if (literal->kind != TokenKind::Number && literal->kind != TokenKind::String) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const std::string_view digits = literal->text;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text must be one integer in range. For 1.5 the parse stops at the dot, and for a
    // number beyond 64 bits it reports an error; both give no key.
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty() ||
        digits.front() == '+') {
        return std::nullopt;
    }
    return std::to_string(negative ? -value : value);
}

// Words accepted without a catalog lookup. A word missing here, such as IN or LIKE, is looked up
// as a column and normally ends the shape, so the list grows only by words that can't bring in
// another row.
constexpr std::array<std::string_view, 12> kExpressionWords{
    "null", "true", "false", "case", "when", "then", "else", "end", "and", "or", "not", "is"};
constexpr std::array<std::string_view, 6> kClockWords{
    "current_timestamp", "current_date", "current_time", "localtimestamp", "localtime", "now"};
// Only functions whose result depends on nothing but their arguments, or on the clock, belong
// here. One that reads a table or draws from a sequence would break the rule that the statement
// touches only its locked row.
constexpr std::array<std::string_view, 11> kPureFunctions{"abs",   "coalesce", "nullif", "greatest",
                                                          "least", "upper",    "lower",  "length",
                                                          "round", "concat",   "now"};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& words, std::string_view word) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view w) { return iequals_ascii(w, word); });
}

// Whether the next tokens, up to `stop` (a keyword or symbol at depth zero, or the end), form an
// expression of the row alone; `row` null: of no row (literals only). `excluded`: the table whose
// proposed row EXCLUDED.c names (an upsert's), null where there is none.
bool row_expression(Cursor& cursor, const Engine& engine, const PlainTable* row,
                    const std::vector<std::string_view>& stops,
                    const PlainTable* excluded = nullptr) {
    // Checks which names occur and that parentheses balance, not the grammar: its only concern is
    // that nothing outside the row is reached. The stopping token is left for the caller, which
    // must check what it is.
    int depth = 0;
    bool any = false;
    while (const Token* t = cursor.peek()) {
        // Stops count only outside parentheses, so in "coalesce(a, b), c" the first comma belongs
        // to the call and the second ends the expression. A string or number never stops it, so
        // the literal 'where' is not taken for the keyword.
        if (depth == 0 && std::any_of(stops.begin(), stops.end(), [&](std::string_view s) {
                return t->kind != TokenKind::String && t->kind != TokenKind::Number &&
                       iequals_ascii(t->text, s);
            })) {
            break;
        }
        cursor.take();
        any = true;
        if (t->kind == TokenKind::Symbol) {
            if (t->text == "(") ++depth;
            // A closing parenthesis with no partner is an error here; where ")" is a stop, the one
            // at depth zero was already caught above.
            if (t->text == ")" && --depth < 0) return false;
            continue;
        }
        if (t->kind == TokenKind::Excluded) {
            if (excluded == nullptr || !column_of(engine, *excluded, t->text)) return false;
            continue;
        }
        if (t->kind != TokenKind::Word) continue;
        if (one_of(kExpressionWords, t->text) || one_of(kClockWords, t->text)) continue;
        const Token* next = cursor.peek();
        // A name before "(" is judged as a function even if a column has the same name. Its
        // arguments are then checked by the next turns of this loop, not apart.
        const bool call = next != nullptr && next->kind == TokenKind::Symbol && next->text == "(";
        if (call) {
            if (!one_of(kPureFunctions, t->text)) return false;
            continue;
        }
        // With no row given, as for the values of an INSERT, every remaining word fails, DEFAULT
        // included.
        if (row == nullptr || !column_of(engine, *row, t->text)) return false;
    }
    // An empty expression, as in "SET c = ,", and an unclosed parenthesis both fail.
    return any && depth == 0;
}

// Must consume the statement to its end. This is what rejects "WHERE k = 5 OR c = 1":
// key_condition stops after the 5, and OR is neither the end nor RETURNING.
bool returning_tail(Cursor& cursor, const Engine& engine, const PlainTable& table) {
    if (cursor.done()) return true;
    if (!cursor.word("returning")) return false;
    if (cursor.symbol("*")) return cursor.done();
    while (true) {
        if (!row_expression(cursor, engine, &table, {",", "as"})) return false;
        if (cursor.word("as") && !cursor.name()) return false;
        if (cursor.done()) return true;
        if (!cursor.symbol(",")) return false;
    }
}

// "WHERE k = <literal>": the key's lock name.
std::optional<std::string> key_condition(Cursor& cursor, const Engine& engine,
                                         const PlainTable& table) {
    // Reads one comparison and no further, so each caller has to check what follows it. A table
    // without a key fails here, which is how point_delete turns such tables down.
    if (!table.key || !cursor.word("where")) return std::nullopt;
    const std::optional<std::string_view> column = cursor.name();
    if (!column || column_of(engine, table, *column) != table.key || !cursor.symbol("=")) {
        return std::nullopt;
    }
    const ValueType type = engine.store().tables[table.position].columns[*table.key].value_type;
    std::optional<std::string> key = key_text(cursor, type);
    if (!key) return std::nullopt;
    // The database and the table's position are part of the lock name, so key 5 of two tables does
    // not share a lock.
    return row_lock_key(engine.current_database, table.position, *key);
}

// The list may be empty: an INSERT into a table without a key has Rows scope and no row to hold.
LockNeeds rows(std::vector<std::string> keys) {
    return LockNeeds{LockScope::Rows, std::move(keys), false};
}

// --- the shapes ---

std::optional<LockNeeds> point_update(Cursor& cursor, const Engine& engine) {
    const std::optional<PlainTable> table = named_plain_table(cursor, engine);
    if (!table || !table->key || !cursor.word("set")) return std::nullopt;
    do {
        const std::optional<std::string_view> column = cursor.name();
        if (!column) return std::nullopt;
        const std::optional<std::size_t> position = column_of(engine, *table, *column);
        // Assigning the key would move the row to a key value that is not locked, so such an
        // UPDATE is left to the fallback.
        if (!position || position == table->key || !cursor.symbol("=")) return std::nullopt;
        // The row's own columns may be read freely, since the lock taken for WHERE covers them. In
        // "SET a = a + 1, b = 2 WHERE k = 7" the first call stops at the comma, the second at
        // WHERE, and the one lock is for key 7.
        if (!row_expression(cursor, engine, &*table, {",", "where"})) return std::nullopt;
    } while (cursor.symbol(","));
    std::optional<std::string> key = key_condition(cursor, engine, *table);
    if (!key || !returning_tail(cursor, engine, *table)) return std::nullopt;
    return rows({std::move(*key)});
}

std::optional<LockNeeds> point_delete(Cursor& cursor, const Engine& engine) {
    const std::optional<PlainTable> table = named_plain_table(cursor, engine, "from");
    if (!table) return std::nullopt;
    std::optional<std::string> key = key_condition(cursor, engine, *table);
    if (!key || !returning_tail(cursor, engine, *table)) return std::nullopt;
    return rows({std::move(*key)});
}

// The key value's place among the written values: its place in the column list, or the
// column's own position without one.
std::optional<std::size_t> key_place(Cursor& cursor, const Engine& engine,
                                     const PlainTable& table) {
    // For a table without a key the 0 is only a filler; literal_insert tests table.key before it
    // uses the place.
    const std::size_t key = table.key.value_or(0);
    if (!cursor.symbol("(")) return key;
    std::optional<std::size_t> place;
    std::size_t at = 0;
    do {
        const std::optional<std::string_view> column = cursor.name();
        if (!column) return std::nullopt;
        const std::optional<std::size_t> position = column_of(engine, table, *column);
        if (!position) return std::nullopt;
        // Counts places in the written list, not in the table: for "(name, id)" with key id the
        // place is 1, wherever id stands in the table. A list that leaves the key out gives
        // nothing, as the new row's key would be unknown.
        if (position == table.key) place = at;
        ++at;
    } while (cursor.symbol(","));
    if (!cursor.symbol(")")) return std::nullopt;
    // Every column of a table without a key may be left out (it reads NULL).
    return table.key ? place : std::optional<std::size_t>(0);
}

// "ON CONFLICT [(k)] DO NOTHING" or "ON CONFLICT (k) DO UPDATE SET c = <row expression>, ...",
// when there: the conflict is on the key, so the only row read or changed besides the new ones is
// the one holding a key the statement names. Without the clause, nothing to read.
bool conflict_tail(Cursor& cursor, const Engine& engine, const PlainTable& table) {
    if (!cursor.word("on")) return true;
    // A table without a key has nothing to conflict on, so the clause is not taken there.
    if (!table.key || !cursor.word("conflict")) return false;
    bool on_key = false;
    if (cursor.symbol("(")) {
        const std::optional<std::string_view> column = cursor.name();
        if (!column || column_of(engine, table, *column) != table.key || !cursor.symbol(")")) {
            return false;
        }
        on_key = true;
    }
    if (!cursor.word("do")) return false;
    // DO NOTHING may come without a target because a plain table has at most one key, so the
    // conflict can only be on that one.
    if (cursor.word("nothing")) return true;
    if (!on_key || !cursor.word("update") || !cursor.word("set")) return false;
    do {
        const std::optional<std::string_view> column = cursor.name();
        if (!column) return false;
        const std::optional<std::size_t> position = column_of(engine, table, *column);
        // As in point_update, the key may not be assigned: the changed row would leave the locked
        // key value.
        if (!position || position == table.key || !cursor.symbol("=")) return false;
        // The same table serves as the row and as EXCLUDED, since both have its columns. A WHERE
        // after the assignments ends the list here and then fails in returning_tail, so a
        // conditional upsert is left to the fallback.
        if (!row_expression(cursor, engine, &table, {",", "where", "returning"}, &table)) {
            return false;
        }
    } while (cursor.symbol(","));
    return true;
}

std::optional<LockNeeds> literal_insert(Cursor& cursor, const Engine& engine) {
    const std::optional<PlainTable> table = named_plain_table(cursor, engine, "into");
    if (!table) return std::nullopt;
    const std::optional<std::size_t> place = key_place(cursor, engine, *table);
    if (!place || !cursor.word("values")) return std::nullopt;
    // Text is a filler for a table without a key; it is not read, because key_text is called only
    // when there is one.
    const ValueType key_type_of =
        table->key ? engine.store().tables[table->position].columns[*table->key].value_type
                   : ValueType::Text;
    std::vector<std::string> keys;
    do {
        if (!cursor.symbol("(")) return std::nullopt;
        std::size_t at = 0;
        do {
            // The key must be a bare literal. For "5 + 1" key_text takes the 5, and the "+" is
            // then neither a comma nor a closing parenthesis, so the shape fails; NULL fails in
            // key_text itself.
            if (table->key && at == *place) {
                std::optional<std::string> key = key_text(cursor, key_type_of);
                if (!key) return std::nullopt;
                // One lock name per row, in the order written: VALUES (1, 'a'), (2, 'b') gives the
                // names for keys 1 and 2.
                keys.push_back(row_lock_key(engine.current_database, table->position, *key));
            } else if (!row_expression(cursor, engine, nullptr, {",", ")"})) {
                return std::nullopt;
            }
            ++at;
        } while (cursor.symbol(","));
        // A row that ends before the key's place has no key to lock. With the key at place 1, a
        // single value leaves `at` at 1 and is rejected; two values leave it at 2 and pass.
        if (!cursor.symbol(")") || (table->key && at <= *place)) return std::nullopt;
    } while (cursor.symbol(","));
    if (!conflict_tail(cursor, engine, *table) || !returning_tail(cursor, engine, *table)) {
        return std::nullopt;
    }
    return rows(std::move(keys));
}

// "SELECT ... FROM t WHERE k = <literal> [FOR UPDATE | FOR SHARE ...]": the row, read or locked.
std::optional<LockNeeds> point_select(Cursor& cursor, const Engine& engine) {
    // The list is checked once the table is known: skip to FROM at depth zero.
    Cursor list = cursor;
    // Only a FROM outside parentheses ends the select list; one inside a call or subquery is
    // skipped here and judged when the list is checked.
    int depth = 0;
    while (const Token* t = cursor.peek()) {
        if (depth == 0 && t->kind == TokenKind::Word && iequals_ascii(t->text, "from")) break;
        if (t->kind == TokenKind::Symbol && t->text == "(") ++depth;
        if (t->kind == TokenKind::Symbol && t->text == ")") --depth;
        cursor.take();
    }
    const std::optional<PlainTable> table = named_plain_table(cursor, engine, "from");
    if (!table) return std::nullopt;
    if (!list.symbol("*")) {
        do {
            // Functions outside the pure list, such as count, and words such as DISTINCT that are
            // no column fail here, so the result depends on the one row alone.
            if (!row_expression(list, engine, &*table, {",", "from", "as"})) return std::nullopt;
            if (list.word("as") && !list.name()) return std::nullopt;
        } while (list.symbol(","));
    }
    // The list must end exactly at the FROM where the first pass stopped, or part of it went
    // unchecked.
    if (!list.word("from")) return std::nullopt;
    std::optional<std::string> key = key_condition(cursor, engine, *table);
    if (!key) return std::nullopt;
    // Without a locking clause the row is only read: the scope is Read, with the key's lock name
    // given along.
    if (cursor.done()) return LockNeeds{LockScope::Read, {std::move(*key)}, false};
    if (!cursor.word("for")) return std::nullopt;
    (void)(cursor.word("no") && cursor.word("key"));
    (void)cursor.word("key");
    // The optional words before this admit FOR NO KEY UPDATE and FOR KEY SHARE too. All the
    // strengths get the same Rows scope, so two FOR SHARE readers of one row ask for the same
    // thing as two writers.
    if (!cursor.word("update") && !cursor.word("share")) return std::nullopt;
    // Anything after the strength, such as NOWAIT or SKIP LOCKED, is left to the fallback.
    if (!cursor.done()) return std::nullopt;
    return rows({std::move(*key)});
}

// BEGIN, COMMIT, ROLLBACK [TO], SAVEPOINT, RELEASE and CHECKPOINT (which writes the committed
// state): nothing to hold. A block opened by BEGIN and COMMIT PREPARED are not among them.
bool transaction_word(Cursor cursor) {
    constexpr std::array<std::string_view, 5> kBeginTails{"transaction", "work", "isolation",
                                                          "read", "deferrable"};
    // BEGIN counts only when it stands alone or a transaction word follows; any other word after
    // it may open a block whose statements need locks of their own.
    if (cursor.word("begin")) {
        const Token* next = cursor.peek();
        return next == nullptr ||
               (next->kind == TokenKind::Word && one_of(kBeginTails, next->text));
    }
    if (cursor.word("start")) return cursor.word("transaction");
    // ROLLBACK PREPARED is excluded along with COMMIT PREPARED.
    if (cursor.word("commit") || cursor.word("rollback")) return !cursor.word("prepared");
    // CHECKPOINT must be the whole statement, while the other words may be followed by a name or
    // options.
    return cursor.word("end") || cursor.word("abort") || cursor.word("savepoint") ||
           cursor.word("release") || (cursor.word("checkpoint") && cursor.done());
}

// The fallback for a text that fits no shape. Both tests must agree, the first on the text alone
// and the second with the catalogs, before the statement counts as a read; otherwise the default
// LockNeeds asks for the whole engine.
LockNeeds read_or_whole_engine(const Engine& engine, std::string_view sql) {
    if (may_run_as_shared_read(sql) && changes_nothing(engine, sql)) return read_anything();
    return LockNeeds{};
}

}  // namespace

// Goes from the cheapest answer to the widest: session statements, transaction words, the row
// shapes, then the fallback. The shapes read the catalogs, so the answer holds only as long as the
// table's definition stays as it was.
LockNeeds statement_lock_needs(const Engine& engine, std::string_view sql) {
    if (std::optional<LockNeeds> session = session_statement_needs(sql)) return std::move(*session);
    const std::optional<std::vector<Token>> tokens = tokens_of(sql);
    if (!tokens) return read_or_whole_engine(engine, sql);
    Cursor cursor(*tokens);
    if (transaction_word(cursor)) return hold_nothing();
    std::optional<LockNeeds> needs;
    if (cursor.word("update")) {
        needs = point_update(cursor, engine);
    } else if (cursor.word("delete")) {
        needs = point_delete(cursor, engine);
    } else if (cursor.word("insert")) {
        needs = literal_insert(cursor, engine);
    } else if (cursor.word("select")) {
        needs = point_select(cursor, engine);
    }
    // A failed shape is not final: a SELECT with a join gives nothing above and may still be found
    // to change nothing below.
    if (needs) return std::move(*needs);
    return read_or_whole_engine(engine, sql);
}

}  // namespace kivdb
