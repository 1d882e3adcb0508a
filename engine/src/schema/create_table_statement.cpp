// Parsing of CREATE TABLE and of foreign-key clauses into plain records.
#include "schema/create_table_statement.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <limits>

#include "core/keywords.h"
#include "core/quoting.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "schema/column_definition.h"

namespace kivdb {

namespace {

// Text after a keyword run found at `at` in the masked copy, trimmed.
std::string_view after(std::string_view text, std::size_t at, std::string_view keyword) {
    // `at` is a position in the masked copy. It can cut the text itself because the two are used
    // as equal in length, position for position, throughout this parser.
    return trim(text.substr(at + keyword.size()));
}

// Consumes whole-word keywords at the start of text[pos..]; the position after them, or nothing.
std::optional<std::size_t> consume_words(std::string_view masked, std::size_t pos,
                                         std::initializer_list<std::string_view> words) {
    // Blanks are skipped before each word but not after the last one. "CREATE TABLE t" with CREATE
    // and TABLE gives 12, the position of the blank before t.
    for (std::string_view word : words) {
        while (std::size_t ws = whitespace_length_at(masked, pos)) pos += ws;
        std::optional<std::size_t> at = find_word(masked, word, pos);
        // find_word searches onward from pos, so a hit further along means that the word is not
        // the next one.
        if (!at || *at != pos) return std::nullopt;
        pos += word.size();
    }
    return pos;
}

// The masked text with everything inside parentheses blanked, so that column-constraint words
// are only found outside CHECK expressions and REFERENCES lists.
std::string blank_parens(std::string_view masked) {
    // Length and the parentheses themselves are kept: "CHECK (A > 0)" keeps both brackets around
    // five blanks. A position found in the result can therefore cut the unblanked text, and an
    // opening bracket can still be seen.
    std::string out(masked);
    int depth = 0;
    for (char& c : out) {
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            // A stray closing bracket leaves the depth at 0; a negative depth would let the inside
            // of the next group through unblanked.
            if (depth > 0) --depth;
        } else if (depth > 0) {
            c = ' ';
        }
    }
    return out;
}

std::vector<std::string> name_list(std::string_view inside) {
    std::vector<std::string> names;
    for (std::string_view piece : split_top_level(inside)) {
        names.emplace_back(unquote_name(piece));
    }
    return names;
}

// "(a, b)" at the start of text: the names inside, or nothing when there is no balanced group.
std::optional<std::vector<std::string>> leading_name_list(std::string_view text) {
    text = trim(text);
    if (text.empty() || text.front() != '(') return std::nullopt;
    std::optional<std::size_t> close = find_matching_paren_from(text, 0);
    if (!close) return std::nullopt;
    // For "(a, b) DEFERRABLE" the closing bracket is at 5, so the four characters "a, b" are
    // split. Whatever follows the group is left to the caller.
    return name_list(text.substr(1, *close - 1));
}

// Declared length of VARCHAR(n) / CHAR(n) type texts.
std::optional<std::uint32_t> declared_length(std::string_view type_text) {
    // VARCHAR(20) has its brackets at 7 and 10, which leaves "20". The closing bracket is searched
    // for from the opening one onward.
    std::size_t open = type_text.find('(');
    std::size_t close = type_text.find(')', open == std::string_view::npos ? 0 : open);
    if (open == std::string_view::npos || close == std::string_view::npos) return std::nullopt;
    std::string_view digits = trim(type_text.substr(open + 1, close - open - 1));
    std::uint32_t length = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
    // The digits must fill the brackets: "10,2" stops at the comma, and so a type with two numbers
    // has no declared length.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return length;
}

// VECTOR(n) -> "V:n"; TENSOR(r,c) -> "r,c"; other types have no shape.
std::optional<std::string> shape_of(std::string_view upper_type) {
    bool vector = upper_type.rfind("VECTOR(", 0) == 0;
    bool tensor = upper_type.rfind("TENSOR(", 0) == 0;
    if (!vector && !tensor) return std::nullopt;
    std::size_t close = upper_type.rfind(')');
    // Both prefixes are seven characters long, so the dimensions start at 7. Without a closing
    // bracket they run to the end of the text.
    std::size_t end = close == std::string_view::npos || close < 7 ? upper_type.size() : close;
    std::string dims;
    for (char c : upper_type.substr(7, end - 7)) {
        // Blanks are dropped so that equal shapes are stored alike: "TENSOR(2, 3)" and
        // "TENSOR(2,3)" both give "2,3".
        if (whitespace_length_at(std::string_view(&c, 1), 0) == 0) dims.push_back(c);
    }
    return vector ? "V:" + dims : dims;
}

// The first word after a keyword found in the masked text, or nothing.
std::optional<std::string_view> word_after(std::string_view text, std::string_view masked,
                                           std::string_view keyword) {
    // The keyword is searched for in the masked text but the word is cut from the original, which
    // keeps the case and quotes the user wrote.
    std::optional<std::size_t> at = find_word(masked, keyword);
    if (!at) return std::nullopt;
    std::vector<std::string_view> words = split_words(text.substr(*at + keyword.size()));
    if (words.empty()) return std::nullopt;
    return words.front();
}

// The name a column constraint starting at `at` of the masked text is given by the words
// CONSTRAINT name just before it, read from the text, or nothing.
std::optional<std::string_view> constraint_name_before(std::string_view text,
                                                       std::string_view masked, std::size_t at) {
    const std::vector<std::string_view> words = split_words(masked.substr(0, at));
    if (words.size() < 2 || words[words.size() - 2] != "CONSTRAINT") return std::nullopt;
    // The words are views into the masked text, so the pointer difference is an offset that also
    // fits the original. In "CONSTRAINT pos CHECK (...)" with `at` 15, the name starts at 11 and
    // is returned as written.
    const std::size_t start = static_cast<std::size_t>(words.back().data() - masked.data());
    return text.substr(start, words.back().size());
}

// A type name written before a quoted literal (DATE '2024-01-01', INTERVAL '1 day') with that
// literal: the default is the typed literal, not the bare name.
std::string_view with_typed_literal(std::string_view text, std::string_view word) {
    // Only a word starting with a letter can be a type name; a number, a quoted text or a
    // bracketed expression is returned as it came.
    if (word.empty() || !is_ascii_alpha(word.front())) return word;
    // `word` must be a view into `text`, since its offset is taken from the two data pointers.
    const std::size_t start = static_cast<std::size_t>(word.data() - text.data());
    std::size_t after = start + word.size();
    while (std::size_t blank = whitespace_length_at(text, after)) after += blank;
    if (after >= text.size() || text[after] != '\'') return word;
    const QuotedRun literal = quoted_run(text, after);
    // For "DATE '2024-01-01'" the quote is at 5 and the literal ends at 17, so the result spans
    // both parts. An unclosed literal leaves just the word.
    return literal.closed ? text.substr(start, literal.end - start) : word;
}

// `masked` has to be the copy with bracket contents blanked, or the word DEFAULT inside a CHECK
// expression would be taken for the clause.
std::optional<std::string> parse_default(std::string_view text, std::string_view masked) {
    std::optional<std::string_view> found = word_after(text, masked, "DEFAULT");
    if (!found) return std::nullopt;
    const std::string_view word = with_typed_literal(text, *found);
    std::string value;
    // A quoted value returns before the NULL test further down, so DEFAULT 'NULL' stays a text of
    // four letters while a bare DEFAULT NULL counts as no default.
    if (word.front() == '\'') {
        value = unquote_literal(word);
        if (value.empty()) return std::nullopt;
        return value;
    }
    if (word.front() == '(') {
        // One pair of outer brackets is dropped: "(5)" has its closing bracket at 2 and gives "5".
        std::optional<std::size_t> close = find_matching_paren_from(word, 0);
        value = std::string(trim(word.substr(1, close ? *close - 1 : word.size() - 1)));
    } else {
        value = std::string(word);
    }
    if (value.empty() || iequals_ascii(value, "NULL")) return std::nullopt;
    return value;
}

// REFERENCES parent [(columns)] [ON DELETE ...] [ON UPDATE ...] [[NOT] DEFERRABLE]
// [INITIALLY DEFERRED | IMMEDIATE], from the text after the keyword.
Result<ReferenceSpec> parse_reference_target(std::string_view reference) {
    ReferenceSpec spec;
    reference = trim(reference);
    std::size_t name_end = 0;
    // The parent's name ends at a bracket or a blank, so "p(id)" and "p (id)" both give p.
    while (name_end < reference.size() && reference[name_end] != '(' &&
           whitespace_length_at(reference, name_end) == 0) {
        ++name_end;
    }
    spec.parent_table = std::string(unquote_name(reference.substr(0, name_end)));
    if (spec.parent_table.empty()) return Error{"FOREIGN KEY: missing REFERENCES clause"};
    std::string_view rest = trim(reference.substr(name_end));
    if (!rest.empty() && rest.front() == '(') {
        std::optional<std::size_t> close = find_matching_paren_from(rest, 0);
        if (!close) return Error{"REFERENCES: unmatched parenthesis"};
        // The list is optional; without it parent_columns stays empty.
        spec.parent_columns = name_list(rest.substr(1, *close - 1));
        rest = rest.substr(*close + 1);
    }
    // Masked only from behind the column list, so a parent column's name cannot be taken for one
    // of the clause words searched for below.
    std::string masked = mask_upper(rest);
    spec.on_delete = parse_referential_action(masked, "ON DELETE");
    spec.on_update = parse_referential_action(masked, "ON UPDATE");
    // The ending of this message matters: failed() lets a text ending in "not yet implemented"
    // through without the table's prefix.
    if (find_word(masked, "MATCH PARTIAL")) return Error{"MATCH PARTIAL not yet implemented"};
    spec.match_full = find_word(masked, "MATCH FULL").has_value();
    spec.initially_deferred = find_word(masked, "INITIALLY DEFERRED").has_value();
    // INITIALLY DEFERRED alone implies DEFERRABLE. The plain word is also found inside NOT
    // DEFERRABLE, so that phrase has to be ruled out separately.
    spec.deferrable = spec.initially_deferred || (find_word(masked, "DEFERRABLE").has_value() &&
                                                  !find_word(masked, "NOT DEFERRABLE").has_value());
    return spec;
}

std::string lower(std::string_view text) { return to_lower_ascii(text); }

// The serial spellings beside SERIAL: each is an integer column of its width that numbers its
// rows from a sequence it owns (SERIAL4 is SERIAL itself).
struct SerialSpelling {
    std::string_view name;
    ValueType type;
    // Highest value for the owned sequence. The 0 of SERIAL4 is not used, because a Serial column
    // gets no owned_sequence_max.
    std::int64_t max;
};
constexpr std::array<SerialSpelling, 5> kSerialSpellings{{
    {"BIGSERIAL", ValueType::BigInt, std::numeric_limits<std::int64_t>::max()},
    {"SERIAL8", ValueType::BigInt, std::numeric_limits<std::int64_t>::max()},
    {"SMALLSERIAL", ValueType::SmallInt, std::numeric_limits<std::int16_t>::max()},
    {"SERIAL2", ValueType::SmallInt, std::numeric_limits<std::int16_t>::max()},
    {"SERIAL4", ValueType::Serial, 0},
}};

// The comparison is exact and the names are upper case, so the type text must be too. A text that
// matches no entry leaves the column's type as it was read.
void read_serial_spelling(std::string_view type_text, ColumnSpec& col) {
    for (const SerialSpelling& spelling : kSerialSpellings) {
        if (type_text != spelling.name) continue;
        col.type = spelling.type;
        if (spelling.type != ValueType::Serial) col.owned_sequence_max = spelling.max;
        return;
    }
}

// Takes the elements between the outer brackets one at a time. element() sends each to column() or
// table_constraint(), which append to the shared statement, so columns keep their written order.
// The statement's name and full_name must be set before the first element, since default
// constraint names and error texts are built from them.
class CreateTableParser {
  public:
    // Keeps a view and a reference, so the text and the statement must outlive the parser.
    CreateTableParser(std::string_view text, CreateTableStatement& out) : text_(text), out_(out) {}

    Status element(std::string_view element) {
        std::vector<std::string_view> words = split_words(element);
        // parse_create_table compares this exact text and turns it into an error naming the token
        // that cut the element off. Rewording it here alone would break that.
        if (words.size() < 2) return Error{"syntax error at end of input"};
        std::string first = to_upper_ascii(words[0]);
        if (first == "CHECK" || first == "UNIQUE" || first == "PRIMARY" || first == "FOREIGN" ||
            first == "CONSTRAINT") {
            return table_constraint(element, words);
        }
        // EXCLUDE (...) or EXCLUDE USING method (...); a column may still be named exclude.
        if (first == "EXCLUDE" && (words[1].starts_with("(") || iequals_ascii(words[1], "USING"))) {
            return Error{std::string(kExcludeRefusal)};
        }
        return column(element, words);
    }

  private:
    // A clause that reads as SQL but names what cannot be: said of this table. A clause
    // PostgreSQL itself has not built keeps its own refusal.
    Error failed(const std::string& why) const {
        // Told apart by the ending of the message alone.
        if (why.ends_with(" not yet implemented")) return Error{why};
        return Error{"CREATE TABLE '" + out_.full_name + "' failed: " + why};
    }

    // The order of steps matters: identity can change the type and add a sequence, nullability and
    // kind follow from that, column_key may then lower the kind, and read_generation needs both
    // the identity and the default.
    Status column(std::string_view element, const std::vector<std::string_view>& words) {
        ColumnSpec col;
        col.name = std::string(unquote_name(words[0]));
        const char* after_name = words[0].data() + words[0].size();
        // words[0] is a view into the element, so the definition can start right after the name
        // and run to the element's end.
        std::string_view definition(after_name, element.data() + element.size() - after_name);
        Result<ColumnType> type = read_column_type(definition);
        if (!type) return Error{type.error()};
        col.type = type->type;
        col.array_element = type->array_element;
        col.length = declared_length(type->text);
        Result<std::optional<NumericModifier>> modifier = declared_numeric_modifier(*type);
        if (!modifier) return Error{modifier.error()};
        col.numeric_modifier = *modifier;
        col.shape = shape_of(type->text);
        // Runs after the type is read and may replace it; BIGSERIAL becomes BigInt with an owned
        // sequence.
        read_serial_spelling(type->text, col);

        std::string_view rest = trim(definition.substr(type->end));
        if (Status clauses = check_column_constraints(rest); !clauses) return clauses;
        std::string masked = mask_upper(rest);
        // rest, masked and outside line up position for position. Clause words are searched for in
        // outside, and the text they introduce is cut from rest.
        std::string outside = blank_parens(masked);
        bool primary = find_word(outside, "PRIMARY KEY").has_value();
        bool unique = find_word(outside, "UNIQUE").has_value();
        if (Status identity = read_identity(outside, col); !identity) return identity;
        // A column that numbers its own rows is NOT NULL without saying so: an identity, a Serial
        // type or an owned sequence each suffices, as does PRIMARY KEY.
        col.not_null = primary || col.identity != IdentityKind::None ||
                       col.type == ValueType::Serial || col.owned_sequence_max.has_value() ||
                       find_word(outside, "NOT NULL").has_value();
        // A column holds one mark, the strongest: with both PRIMARY KEY and UNIQUE written,
        // PrimaryKey is kept.
        col.kind = primary        ? ConstraintKind::PrimaryKey
                   : unique       ? ConstraintKind::Unique
                   : col.not_null ? ConstraintKind::NotNull
                                  : ConstraintKind::None;
        if (Status key = column_key(rest, outside, col); !key) return key;
        col.default_text = parse_default(rest, outside);
        if (Status generation = read_generation(rest, outside, col); !generation) {
            return generation;
        }

        // Every CHECK of the column is kept, each with the name written just before it.
        for (std::optional<std::size_t> at = find_word(outside, "CHECK"); at;
             at = find_word(outside, "CHECK", *at + 5)) {
            // CHECK is five letters long; the expression is cut from rest because outside has its
            // contents blanked.
            std::string_view tail = trim(rest.substr(*at + 5));
            if (!tail.empty() && tail.front() == '(') {
                if (std::optional<std::size_t> close = find_matching_paren_from(tail, 0)) {
                    std::optional<std::string_view> named =
                        constraint_name_before(rest, outside, *at);
                    // The column's name goes along so that record_constraints can store its
                    // position. An empty constraint name is filled in there too.
                    out_.checks.push_back({named ? lower(unquote_name(*named)) : "",
                                           std::string(trim(tail.substr(1, *close - 1))),
                                           col.name});
                }
            }
        }
        if (std::optional<std::size_t> at = find_word(outside, "REFERENCES")) {
            Result<ReferenceSpec> ref = parse_reference_target(rest.substr(*at + 10));
            if (!ref) return failed(ref.error());
            // A reference written on a column has that column as its whole key.
            ref->child_columns = {col.name};
            ref->name = foreign_key_name(out_.full_name, ref->child_columns);
            out_.references.push_back(std::move(*ref));
        }
        // Moved last, because the checks and the reference above still read the column's name.
        out_.columns.push_back(std::move(col));
        return ok_status();
    }

    // A DEFERRABLE key written on its column is kept as a table constraint over it: a column's
    // own mark stands for a key checked row by row.
    Status column_key(std::string_view rest, std::string_view outside, ColumnSpec& col) {
        // Relies on the kind set just before by column(); a column without a key mark has nothing
        // to move.
        const bool primary = col.kind == ConstraintKind::PrimaryKey;
        if (!primary && col.kind != ConstraintKind::Unique) return ok_status();
        const std::optional<std::size_t> at = find_word(outside, primary ? "PRIMARY KEY" : "UNIQUE");
        if (!at) return ok_status();
        const std::string_view tail = outside.substr(*at + (primary ? 11 : 6));
        // take_nulls_distinction shortens the view it is given, so it works on a copy.
        // read_key_deferral gets the full tail and passes over the NULLS words itself.
        std::string_view list = tail;
        const bool nulls_not_distinct = take_nulls_distinction(list);
        Result<KeyDeferral> deferral = read_key_deferral(tail, nulls_not_distinct);
        if (!deferral) return Error{deferral.error()};
        // A key that is not deferrable stays as the column's mark and gets no entry in the key
        // list.
        if (!deferral->deferrable) return ok_status();
        const std::optional<std::string_view> named = constraint_name_before(rest, outside, *at);
        std::string name = named ? lower(unquote_name(*named)) : std::string();
        out_.keys.push_back({std::move(name), primary ? IndexKind::PrimaryKey : IndexKind::Unique,
                             {col.name}, nulls_not_distinct, *deferral});
        // The key now lives in the key list, so the column's mark drops to what remains. After
        // PRIMARY KEY that is NotNull, since column() has already set not_null.
        col.kind = col.not_null ? ConstraintKind::NotNull : ConstraintKind::None;
        return ok_status();
    }

    // GENERATED ALWAYS AS (expression) STORED, once, and with neither a default nor an identity.
    Status read_generation(std::string_view rest, std::string_view outside, ColumnSpec& col) const {
        // Each GENERATED ALWAYS AS whose next text is "(" opens a generation clause.
        std::optional<std::size_t> open;
        // Clauses are counted rather than stopping at the first, so that a second one can be
        // refused.
        std::size_t clauses = 0;
        for (std::optional<std::size_t> at = find_word(outside, "GENERATED"); at;
             at = find_word(outside, "GENERATED", *at + 1)) {
            const std::optional<std::size_t> words =
                match_leading_words(outside.substr(*at), {"GENERATED", "ALWAYS", "AS"});
            if (!words) continue;
            const std::size_t paren = outside.find_first_not_of(" \t\r\n", *at + *words);
            if (paren == std::string_view::npos || outside[paren] != '(') continue;
            if (!open) open = paren;
            ++clauses;
        }
        if (!open) return ok_status();
        const std::string where = "\" of table \"" + out_.name + "\"";
        if (clauses > 1) {
            return Error{"multiple generation clauses specified for column \"" + col.name + where};
        }
        if (col.default_text) {
            return Error{"both default and generation expression specified for column \"" +
                         col.name + where};
        }
        if (col.identity != IdentityKind::None) {
            return Error{"both identity and generation expression specified for column \"" +
                         col.name + where};
        }
        // The position found in outside is used on rest, which still has the expression. In
        // "GENERATED ALWAYS AS (a * 2) STORED" the brackets are at 20 and 26, giving "a * 2".
        const std::optional<std::size_t> close = find_matching_paren_from(rest, *open);
        if (!close) return Error{"syntax error at end of input"};
        col.generated = std::string(trim(rest.substr(*open + 1, *close - *open - 1)));
        return ok_status();
    }

    // An identity column hands out its values as a SERIAL column does, from its own sequence.
    static Status read_identity(std::string_view outside, ColumnSpec& col) {
        // `outside` must be upper case with bracket contents blanked. Finding neither phrase
        // leaves the column unchanged.
        if (find_word(outside, "GENERATED ALWAYS AS IDENTITY")) {
            col.identity = IdentityKind::Always;
        } else if (find_word(outside, "GENERATED BY DEFAULT AS IDENTITY")) {
            col.identity = IdentityKind::ByDefault;
        } else {
            return ok_status();
        }
        // integer counts as SERIAL does; bigint and smallint keep their width and draw from a
        // sequence of their range, as BIGSERIAL and SMALLSERIAL do.
        switch (col.type) {
            case ValueType::Integer:
                // No owned_sequence_max is set here: the Serial type alone marks the column as
                // numbered, where the two cases below need the sequence's limit.
                col.type = ValueType::Serial;
                return ok_status();
            case ValueType::BigInt:
                col.owned_sequence_max = std::numeric_limits<std::int64_t>::max();
                return ok_status();
            case ValueType::SmallInt:
                col.owned_sequence_max = std::numeric_limits<std::int16_t>::max();
                return ok_status();
            default:
                return Error{"identity column type must be smallint, integer, or bigint"};
        }
    }

    Status table_constraint(std::string_view element, const std::vector<std::string_view>& words) {
        std::optional<std::string> name;
        std::string_view clause = element;
        if (iequals_ascii(words[0], "CONSTRAINT")) {
            // words[1] exists because element() has refused anything with fewer than two words.
            name = lower(unquote_name(words[1]));
            const char* start = words[1].data() + words[1].size();
            // From here on the clause starts at its own keyword, so named and unnamed constraints
            // are read by the same code.
            clause = trim(std::string_view(start, element.data() + element.size() - start));
        }
        std::string masked = mask_upper(clause);
        if (starts_with_keyword(masked, "PRIMARY KEY")) {
            return key(clause.substr(masked.find("KEY") + 3), IndexKind::PrimaryKey,
                       name.value_or(lower(out_.name) + "_pkey"));
        }
        if (starts_with_keyword(masked, "UNIQUE")) {
            return key(clause.substr(masked.find("UNIQUE") + 6), IndexKind::Unique,
                       name.value_or(
                           unique_key_name(out_.name, clause.substr(masked.find("UNIQUE") + 6))));
        }
        if (starts_with_keyword(masked, "EXCLUDE")) return Error{std::string(kExcludeRefusal)};
        if (starts_with_keyword(masked, "CHECK")) {
            std::string_view tail = after(clause, masked.find("CHECK"), "CHECK");
            if (tail.empty() || tail.front() != '(') return ok_status();
            std::optional<std::size_t> close = find_matching_paren_from(tail, 0);
            if (!close) return ok_status();
            // The empty last field marks a table-level CHECK, which is stored without a column
            // position. An empty name is replaced in record_constraints.
            out_.checks.push_back(
                {name.value_or(""), std::string(trim(tail.substr(1, *close - 1))), ""});
            return ok_status();
        }
        if (starts_with_keyword(masked, "FOREIGN KEY")) {
            Result<ReferenceSpec> ref = parse_foreign_key_clause(clause);
            if (!ref) return failed(ref.error());
            // parse_foreign_key_clause leaves the name open, so it is set here: the written one,
            // or one built from the table and the child columns.
            ref->name = name.value_or(foreign_key_name(out_.full_name, ref->child_columns));
            out_.references.push_back(std::move(*ref));
        }
        return ok_status();
    }

    Status key(std::string_view list, IndexKind kind, std::string name) {
        // Moves `list` past a leading NULLS [NOT] DISTINCT, so that the column list is the next
        // thing to read.
        const bool nulls_not_distinct = take_nulls_distinction(list);
        std::optional<std::vector<std::string>> columns = leading_name_list(list);
        if (!columns || columns->empty()) return ok_status();
        Result<KeyDeferral> deferral =
            read_key_deferral(mask_upper(list), nulls_not_distinct);
        if (!deferral) return Error{deferral.error()};
        out_.keys.push_back(
            {std::move(name), kind, std::move(*columns), nulls_not_distinct, *deferral});
        return ok_status();
    }

    std::string_view text_;
    CreateTableStatement& out_;
};

// `from` is the closing bracket of the column list, so nothing inside the columns can be read as
// the PARTITION BY clause.
void parse_partition_by(std::string_view text, std::string_view masked, std::size_t from,
                        CreateTableStatement& out) {
    std::optional<std::size_t> at = find_word(masked, "PARTITION BY", from);
    if (!at) return;
    std::string_view rest = masked.substr(*at + 12);
    std::string method = starts_with_keyword(rest, "LIST")   ? "LIST"
                         : starts_with_keyword(rest, "HASH") ? "HASH"
                                                             : "RANGE";
    std::size_t open = masked.find('(', *at);
    if (open == std::string_view::npos) return;
    std::optional<std::size_t> close = find_matching_paren_from(text, open);
    if (!close) return;
    // For "PARTITION BY LIST (region)" this stores the method LIST and the key text region, cut
    // from the original text so that its case is kept.
    out.partition_by =
        PartitionSpec{method, std::string(trim(text.substr(open + 1, *close - open - 1)))};
}

// `rest` is where the table's name begins and `of` is where PARTITION OF was found, so the name
// lies between them and the parent is the first word after the phrase.
Result<CreateTableStatement> parse_partition_of(std::string_view text, std::string_view masked,
                                                std::size_t rest, std::size_t of,
                                                CreateTableStatement out) {
    std::vector<std::string_view> name_words = split_words(text.substr(rest, of - rest));
    std::vector<std::string_view> parent_words = split_words(text.substr(of + 12));
    if (name_words.empty() || parent_words.empty()) return Error{"Missing ("};
    out.full_name = std::string(unquote_name(name_words[0]));
    out.name = out.full_name;
    PartitionOfSpec spec;
    spec.parent = std::string(unquote_name(parent_words[0]));
    std::optional<std::size_t> bound = find_word(masked, "FOR VALUES", of);
    if (bound) {
        std::string_view bound_text = trim(text.substr(*bound));
        while (!bound_text.empty() && bound_text.back() == ';') bound_text.remove_suffix(1);
        // The bound keeps its opening keywords: "FOR VALUES IN (1, 2);" is stored as "FOR VALUES
        // IN (1, 2)".
        spec.bound = std::string(trim(bound_text));
    } else {
        // A bound without FOR VALUES is passed on under the single spelling DEFAULT.
        spec.bound = "DEFAULT";
    }
    out.partition_of = std::move(spec);
    return out;
}

}  // namespace

// `masked` must be upper case. An absent clause and a written NO ACTION give the same result,
// since NoAction is what remains when no other action matches.
ReferentialAction parse_referential_action(std::string_view masked, std::string_view keyword) {
    std::optional<std::size_t> at = find_word(masked, keyword);
    if (!at) return ReferentialAction::NoAction;
    std::string_view rest = trim(masked.substr(*at + keyword.size()));
    if (starts_with_keyword(rest, "CASCADE")) return ReferentialAction::Cascade;
    if (starts_with_keyword(rest, "RESTRICT")) return ReferentialAction::Restrict;
    // consume_words takes the two words one by one, so any run of blanks between them is accepted.
    if (consume_words(rest, 0, {"SET", "NULL"})) return ReferentialAction::SetNull;
    if (consume_words(rest, 0, {"SET", "DEFAULT"})) return ReferentialAction::SetDefault;
    return ReferentialAction::NoAction;
}

// The result has no name; the caller gives it one. In "FOREIGN KEY (a) REFERENCES p(id)" the list
// opens at 12 and closes at 14, and the target is read from 26, just after REFERENCES.
Result<ReferenceSpec> parse_foreign_key_clause(std::string_view clause) {
    std::string masked = mask_upper(clause);
    std::optional<std::size_t> fk = find_word(masked, "FOREIGN KEY");
    if (!fk) return Error{"Missing FOREIGN KEY"};
    std::size_t list_start = *fk + 11;
    while (std::size_t ws = whitespace_length_at(clause, list_start)) list_start += ws;
    if (list_start >= clause.size() || clause[list_start] != '(') {
        return Error{"FOREIGN KEY: missing column list"};
    }
    std::optional<std::size_t> close = find_matching_paren_from(clause, list_start);
    if (!close) return Error{"FOREIGN KEY: missing column list"};
    std::vector<std::string> children =
        name_list(clause.substr(list_start + 1, *close - list_start - 1));
    // REFERENCES has to follow the list directly; the same word further on does not count.
    std::optional<std::size_t> refs = consume_words(masked, *close + 1, {"REFERENCES"});
    if (!refs) return Error{"FOREIGN KEY: missing REFERENCES clause"};
    Result<ReferenceSpec> spec = parse_reference_target(clause.substr(*refs));
    if (!spec) return spec;
    spec->child_columns = std::move(children);
    return spec;
}

// Both spellings are removed from the front of `list`, but only NULLS NOT DISTINCT returns true.
// "NULLS NOT DISTINCT (a)" leaves "(a)"; a list without either is just trimmed.
bool take_nulls_distinction(std::string_view& list) {
    list = trim(list);
    const std::string masked = mask_upper(list);
    for (const std::string_view words :
         {std::string_view("NULLS NOT DISTINCT"), std::string_view("NULLS DISTINCT")}) {
        if (starts_with_keyword(masked, words)) {
            list = trim(list.substr(words.size()));
            return words == "NULLS NOT DISTINCT";
        }
    }
    return false;
}

// Reads words up to the next constraint. `masked` must be upper case, since words are compared
// exactly. Words that match no case, such as NULLS, DISTINCT or IMMEDIATE, are passed over.
Result<KeyDeferral> read_key_deferral(std::string_view masked, bool nulls_not_distinct) {
    // Words that open the next column constraint end the key's clause.
    static constexpr std::string_view kNextConstraint[] = {
        "CONSTRAINT", "CHECK",    "DEFAULT", "REFERENCES", "PRIMARY",
        "UNIQUE",     "GENERATED", "COLLATE", "NULL"};
    const std::string outside = blank_parens(masked);
    const std::vector<std::string_view> words = split_words(outside);
    KeyDeferral deferral;
    bool not_deferrable = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view word = words[i];
        const std::string_view next = i + 1 < words.size() ? words[i + 1] : std::string_view();
        // Without this stop, the DEFERRABLE in "UNIQUE REFERENCES p DEFERRABLE" would be credited
        // to the key instead of the foreign key.
        if (std::find(std::begin(kNextConstraint), std::end(kNextConstraint), word) !=
            std::end(kNextConstraint)) {
            break;
        }
        // NOT alone cannot end the scan, because NOT DEFERRABLE belongs to the key; the word after
        // it decides.
        if (word == "NOT" && next == "NULL") break;
        if (word == "NOT" && next == "DEFERRABLE") {
            not_deferrable = true;
            // Steps over DEFERRABLE as well; otherwise the next round would read it as a positive
            // DEFERRABLE.
            ++i;
        } else if (word == "DEFERRABLE") {
            deferral.deferrable = true;
        } else if (word == "INITIALLY" && next == "DEFERRED") {
            deferral.initially_deferred = true;
            ++i;
        }
    }
    // Tested after the whole clause is read, so the two phrases conflict in whichever order they
    // are written.
    if (deferral.initially_deferred && not_deferrable) {
        return Error{"constraint declared INITIALLY DEFERRED must be DEFERRABLE"};
    }
    // INITIALLY DEFERRED on its own makes the key deferrable, so this must come before the test
    // below.
    deferral.deferrable = deferral.deferrable || deferral.initially_deferred;
    if (deferral.deferrable && nulls_not_distinct) {
        return Error{"DEFERRABLE UNIQUE NULLS NOT DISTINCT is not yet implemented"};
    }
    return deferral;
}

// The list is taken by value as a view, so skipping the NULLS words does not move the caller's.
// Table Orders with "(a, B)" gives orders_a_b_key.
std::string unique_key_name(std::string_view table, std::string_view column_list) {
    (void)take_nulls_distinction(column_list);
    std::string name = to_lower_ascii(read_qualified_name(table).name);
    if (const auto inside = strip_outer_parens(trim(column_list))) {
        for (const auto column : split_top_level_commas(*inside)) {
            name += "_" + to_lower_ascii(unquote_name(trim(column)));
        }
    }
    return name + "_key";
}

// The schema prefix is dropped and the parts lower-cased: table s.Orders with column customer_id
// gives orders_customer_id_fkey.
std::string foreign_key_name(std::string_view table, const std::vector<std::string>& columns) {
    std::string name = to_lower_ascii(read_qualified_name(table).name);
    for (const std::string& column : columns) name += "_" + to_lower_ascii(column);
    return name + "_fkey";
}

// Reads the head, then the elements, then what follows the column list. Only syntax is judged
// here; whether the table, its parent or the named columns exist is left to create_table.
Result<CreateTableStatement> parse_create_table(std::string_view text) {
    CreateTableStatement out;
    std::string masked = mask_upper(text);
    std::optional<std::size_t> rest = consume_words(masked, 0, {"CREATE", "TABLE"});
    if (!rest) return Error{"Missing ("};
    if (std::optional<std::size_t> past = consume_words(masked, *rest, {"IF", "NOT", "EXISTS"})) {
        out.if_not_exists = true;
        // The optional words were consumed from a copy of the position, so when they are absent
        // `rest` still points just after TABLE.
        rest = past;
    }
    // Tested before the opening bracket is looked for, because a partition has no column list and
    // the first bracket would belong to its bound.
    if (std::optional<std::size_t> of = find_word(masked, "PARTITION OF", *rest)) {
        return parse_partition_of(text, masked, *rest, *of, std::move(out));
    }
    std::size_t open = masked.find('(', *rest);
    if (open == std::string::npos) return Error{"Missing ("};
    std::optional<std::size_t> close = find_matching_paren_from(text, open);
    if (!close) return Error{"Missing )"};

    const std::string_view written_name = trim(text.substr(*rest, open - *rest));
    QualifiedName written = read_qualified_name(written_name);
    out.schema = read_schema_name(written_name);
    out.name = std::move(written.name);
    // Both the bare and the full name are fixed before the parser is made, since it uses them for
    // default constraint names and messages.
    out.full_name = out.schema.empty() ? out.name : written.schema + "." + out.name;

    CreateTableParser parser(text, out);
    const std::vector<std::string_view> elements =
        split_top_level(text.substr(open + 1, *close - open - 1));
    for (std::size_t i = 0; i < elements.size(); ++i) {
        // Only the last element is cut off by the closing bracket: "(a INT, b)" reports \")\" and
        // "(a, b INT)" reports \",\".
        const bool last = i + 1 == elements.size();
        if (Status status = parser.element(elements[i]); !status) {
            // An element that stops short is cut off by the comma or parenthesis after it.
            if (status.error() != "syntax error at end of input") return Error{status.error()};
            return Error{std::string("syntax error at or near \"") + (last ? ")" : ",") + "\""};
        }
    }
    // A list made up of table constraints alone ends here.
    if (out.columns.empty()) return Error{"No columns defined"};
    // Starts at the closing bracket, and runs last because the partitioning clause follows the
    // columns.
    parse_partition_by(text, masked, *close, out);
    return out;
}

}  // namespace kivdb
