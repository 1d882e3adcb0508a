// Column types and column constraints, read token by token so that nothing unread is left over.
#include "schema/column_definition.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "core/decimal.h"
#include "core/quoting.h"
#include "core/scanners.h"
#include "core/text_util.h"

namespace kivdb {

namespace {

// Every type name a column may be declared with, upper-case, words joined by single blanks.
// What each stores as is parse_type_name's answer; the list only says which names exist.
constexpr std::string_view kTypeNames[] = {
    // PostgreSQL's names and aliases.
    "BIGINT", "BIGSERIAL", "BIT", "BIT VARYING", "BOOL", "BOOLEAN", "BOX", "BPCHAR", "BYTEA",
    "CHAR", "CHAR VARYING", "CHARACTER", "CHARACTER VARYING", "CIDR", "CIRCLE", "DATE", "DATERANGE",
    "DEC", "DECIMAL", "DOUBLE PRECISION", "FLOAT", "FLOAT4", "FLOAT8", "INET", "INT", "INT2",
    "INT4", "INT4RANGE", "INT8", "INT8RANGE", "INTEGER", "INTERVAL", "JSON", "JSONB", "JSONPATH",
    "LINE", "LSEG", "MACADDR", "MACADDR8", "MONEY", "NAME", "NATIONAL CHAR",
    "NATIONAL CHAR VARYING", "NATIONAL CHARACTER", "NATIONAL CHARACTER VARYING", "NCHAR", "NUMERIC",
    "NUMRANGE", "OID", "PATH", "PG_LSN", "POINT", "POLYGON", "REAL", "REGCLASS", "REGPROC",
    "REGTYPE", "SERIAL", "SERIAL2", "SERIAL4", "SERIAL8", "SMALLINT", "SMALLSERIAL", "TEXT", "TIME",
    "TIMESTAMP", "TIMESTAMPTZ", "TIMETZ", "TSQUERY", "TSRANGE", "TSTZRANGE", "TSVECTOR",
    "TXID_SNAPSHOT", "UUID", "VARBIT", "VARCHAR", "XML",
    // Oracle-style names.
    "BINARY_DOUBLE", "BINARY_FLOAT", "BLOB", "CLOB", "LONG", "LONG RAW", "NCLOB", "NUMBER",
    "NVARCHAR2", "RAW", "ROWID", "UROWID", "VARCHAR2", "XMLTYPE",
    // MySQL-style names, for the MySQL door's clients.
    "BINARY", "DATETIME", "LONGBLOB", "LONGTEXT", "MEDIUMBLOB", "MEDIUMINT", "MEDIUMTEXT",
    "TINYINT", "TINYTEXT", "VARBINARY",
    // The engine's own shaped types.
    "TENSOR", "VECTOR"};

// Bounds the look-ahead in type_name_words. A longer name added to kTypeNames is never matched
// unless this grows with it.
constexpr std::size_t kLongestTypeName = 3;  // NATIONAL CHARACTER VARYING

constexpr std::array<std::string_view, 6> kIntervalFields = {"YEAR", "MONTH",  "DAY",
                                                             "HOUR", "MINUTE", "SECOND"};

// Both ":" and "?" count as operator bytes, so "::" scans as a single symbol. A comma or a dot
// does not count, and each of those becomes a one-byte Symbol that ends an expression or qualifies
// a name.
constexpr std::string_view kOperatorBytes = "+-*/<>=~!@#%^&|`?:";

// A Group or Bracket is a whole run with everything inside it, so the readers below step over
// nested text in one move. Name is a double-quoted identifier, and Literal is any other quoted
// text.
enum class TokenKind { Word, Name, Literal, Number, Group, Bracket, Symbol };

// The text is a view into the string being read, so that string must outlive the tokens made from
// it.
struct Token {
    TokenKind kind;
    std::string_view text;
    std::size_t end;  // offset past the token
};

bool is_operator_byte(char c) { return kOperatorBytes.find(c) != std::string_view::npos; }

// Returns `i` itself when the first byte already fails `keep`, and the text's size when the run
// reaches the end.
std::size_t run_end(std::string_view text, std::size_t i, bool (*keep)(char)) {
    while (i < text.size() && keep(text[i])) ++i;
    return i;
}

bool is_number_byte(char c) { return is_ascii_digit(c) || c == '.'; }

// The end of a bracketed or parenthesised run opening at `at`; the text's end when unclosed.
std::size_t closing_end(std::string_view text, std::size_t at) {
    if (text[at] == '(') {
        std::optional<std::size_t> close = find_matching_paren_from(text, at);
        return close ? *close + 1 : text.size();
    }
    // The first "]" outside quotes closes the run; brackets are not counted for nesting as
    // parentheses are.
    std::optional<std::size_t> close =
        walk_outside_quotes(text, at, [&](std::size_t i) { return text[i] == ']'; });
    return close ? *close + 1 : text.size();
}

// Expects `i` to be inside the text and on neither white space nor a comment; tokenize skips both
// before calling.
Token scan_token(std::string_view text, std::size_t i) {
    const char c = text[i];
    // Quoted text is tried before everything else, so a bracket, digit or operator inside quotes
    // cannot start a token of its own.
    if (const auto end = quoted_token_end(text, i)) {
        return {c == '"' ? TokenKind::Name : TokenKind::Literal, text.substr(i, *end - i), *end};
    }
    std::size_t end = i + 1;
    TokenKind kind = TokenKind::Symbol;
    if (c == '(' || c == '[') {
        kind = c == '(' ? TokenKind::Group : TokenKind::Bracket;
        end = closing_end(text, i);
    } else if (is_ascii_digit(c)) {
        kind = TokenKind::Number;
        end = run_end(text, i, is_number_byte);
        // An exponent belongs to the number: in "2.5e-3" the first run stops at "e", the sign is
        // stepped over, and the digits after it end the token. Without this, "e" would become a
        // separate word and "-" an operator.
        if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
            std::size_t exp = end + 1;
            if (exp < text.size() && (text[exp] == '+' || text[exp] == '-')) ++exp;
            end = run_end(text, exp, is_ascii_digit);
        }
    } else if (is_word_byte(c)) {
        kind = TokenKind::Word;
        // A "$" may continue a word but not begin one, since the branch is chosen by the first
        // byte alone.
        end = run_end(text, i, [](char b) { return is_word_byte(b) || b == '$'; });
    } else if (is_operator_byte(c)) {
        // The longest run of operator bytes makes one token, so ">=" and "||" each count as a
        // single operator between two operands.
        end = run_end(text, i, is_operator_byte);
    }
    return {kind, text.substr(i, end - i), end};
}

// White space and comments separate tokens but leave none behind, so later code can look at
// neighbouring tokens without skipping anything.
std::vector<Token> tokenize(std::string_view text) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        if (const std::size_t ws = whitespace_length_at(text, i)) {
            i += ws;
        } else if (const auto end = comment_end(text, i)) {
            i = *end;
        } else {
            tokens.push_back(scan_token(text, i));
            i = tokens.back().end;
        }
    }
    return tokens;
}

Error syntax_error_near(const Token& token) {
    const bool opener = token.kind == TokenKind::Group || token.kind == TokenKind::Bracket;
    // A group is one token, but only its opening character is reported: "(a > 1)" in a wrong place
    // gives an error near "(".
    return Error{"syntax error at or near \"" +
                 std::string(opener ? token.text.substr(0, 1) : token.text) + "\""};
}

Error syntax_error_at_end() { return Error{"syntax error at end of input"}; }

// A cursor over the tokens of one column definition.
class Tokens {
  public:
    explicit Tokens(std::string_view text) : tokens_(tokenize(text)) {}

    bool done() const { return at_ >= tokens_.size(); }
    // Only valid while done() is false; there is no bounds check here.
    const Token& current() const { return tokens_[at_]; }
    // The end of the last consumed token, so white space or comments after it are not counted.
    // After INT is taken from "  INT NOT NULL" this is 5.
    std::size_t offset() const { return at_ == 0 ? 0 : tokens_[at_ - 1].end; }
    // Must be called only when a token is there. The position may reach the token count but not
    // pass it, because offset() reads the token just before it.
    void advance() { ++at_; }

    // The upper-cased word `ahead` tokens on, or empty when that token is no plain word.
    std::string word(std::size_t ahead = 0) const {
        const std::size_t i = at_ + ahead;
        // Past the last token the answer is also empty, so callers can look several words ahead
        // without testing the length. A quoted "CHECK" is a Name and gives empty too, so it is not
        // mistaken for the keyword.
        if (i >= tokens_.size() || tokens_[i].kind != TokenKind::Word) return {};
        return to_upper_ascii(tokens_[i].text);
    }
    bool is(TokenKind kind) const { return !done() && current().kind == kind; }
    bool is_symbol(std::string_view text) const {
        return is(TokenKind::Symbol) && current().text == text;
    }
    // Consumes the word when it is next.
    bool take(std::string_view upper) {
        // `upper` must be upper-case and not empty: word() is empty at the end of input, and an
        // empty argument would match there and advance.
        if (word() != upper) return false;
        advance();
        return true;
    }
    // Consumes one of the words, or fails naming what stands there.
    Status expect(std::initializer_list<std::string_view> uppers) {
        // Running out of tokens has its own message, and syntax_error_near needs a token to name,
        // so the end is tested first.
        if (done()) return syntax_error_at_end();
        for (std::string_view upper : uppers) {
            if (take(upper)) return ok_status();
        }
        return syntax_error_near(current());
    }
    Status expect_kind(std::initializer_list<TokenKind> kinds) {
        if (done()) return syntax_error_at_end();
        if (std::find(kinds.begin(), kinds.end(), current().kind) == kinds.end()) {
            return syntax_error_near(current());
        }
        advance();
        return ok_status();
    }
    Status expect_name() { return expect_kind({TokenKind::Word, TokenKind::Name}); }

  private:
    std::vector<Token> tokens_;
    std::size_t at_ = 0;
};

bool is_type_name(std::string_view upper) {
    // The comparison is exact, so callers must pass the name in upper case with its words joined
    // by single blanks.
    return std::find(std::begin(kTypeNames), std::end(kTypeNames), upper) != std::end(kTypeNames);
}

// A modifier piece: a signed integer, "*", or an integer with CHAR / BYTE (VARCHAR2(20 CHAR)).
bool is_modifier_piece(std::string_view piece) {
    std::vector<std::string_view> words = split_words(piece);
    if (words.empty() || words.size() > 2) return false;
    // A second word is allowed only as a length unit, so "20 CHAR" passes and "20 30" does not.
    if (words.size() == 2 && !iequals_ascii(words[1], "CHAR") && !iequals_ascii(words[1], "BYTE")) {
        return false;
    }
    std::string_view number = words[0];
    // "*" stands alone: NUMBER(*, 2) passes piece by piece, while "* CHAR" is refused.
    if (number == "*") return words.size() == 1;
    // One sign may lead, as in the scale of NUMERIC(5, -2). A sign with nothing after it leaves an
    // empty number, which the last test refuses. The size of the number is not judged here.
    if (!number.empty() && (number.front() == '+' || number.front() == '-'))
        number.remove_prefix(1);
    return !number.empty() && std::all_of(number.begin(), number.end(), is_ascii_digit);
}

// "(n)" or "(p, s)" after a type name, folded into the type text.
Status read_modifier(Tokens& in, std::string& text) {
    if (!in.is(TokenKind::Group)) return ok_status();
    const std::string_view group = in.current().text;
    // A lone "(" at the end of the text is a group of one byte; the size test keeps the
    // subtraction from wrapping around to a huge length.
    const std::string_view inside = group.substr(1, group.size() >= 2 ? group.size() - 2 : 0);
    // "()" would otherwise have no piece to name, so the closing parenthesis is reported instead.
    if (trim(inside).empty()) return Error{"syntax error at or near \")\""};
    for (std::string_view piece : split_top_level(inside)) {
        if (!is_modifier_piece(piece)) {
            return Error{"syntax error at or near \"" + std::string(trim(piece)) + "\""};
        }
    }
    text += to_upper_ascii(group);
    in.advance();
    return ok_status();
}

// The longest run of words (up to the longest type name) that is a type name; 0 when none.
std::size_t type_name_words(const Tokens& in, std::string& name) {
    std::string joined;
    std::size_t found = 0;
    // A miss does not end the search, because a prefix need not be a type name: DOUBLE alone is
    // none, yet DOUBLE PRECISION is. For CHAR NOT NULL, the one-word match stands after "CHAR NOT"
    // and "CHAR NOT NULL" both fail. Nothing is consumed here; read_type advances by the count
    // returned.
    for (std::size_t n = 0; n < kLongestTypeName; ++n) {
        std::string next = in.word(n);
        if (next.empty()) break;
        joined += (n == 0 ? "" : " ") + next;
        if (is_type_name(joined)) {
            found = n + 1;
            name = joined;
        }
    }
    return found;
}

// WITH TIME ZONE / WITHOUT TIME ZONE after TIME and TIMESTAMP.
void read_time_zone(Tokens& in, std::string& text) {
    // All three words must be there before any is consumed, so a WITH that starts something else
    // is left for the caller to judge.
    if ((in.word() == "WITH" || in.word() == "WITHOUT") && in.word(1) == "TIME" &&
        in.word(2) == "ZONE") {
        text += " " + in.word() + " TIME ZONE";
        for (int i = 0; i < 3; ++i) in.advance();
    }
}

bool is_interval_field(std::string_view upper) {
    return std::find(kIntervalFields.begin(), kIntervalFields.end(), upper) !=
           kIntervalFields.end();
}

// INTERVAL's fields: DAY, DAY TO SECOND, YEAR(2) TO MONTH, ..., each with an optional precision.
Status read_interval_fields(Tokens& in, std::string& text) {
    // Fields are optional. After a plain INTERVAL the next token stays unread, and at the end of
    // input word() is empty, which is no field.
    if (!is_interval_field(in.word())) return ok_status();
    text += " " + in.word();
    in.advance();
    // Each field takes its own precision: "DAY(2) TO SECOND(6)" reads (2) here and (6) in the last
    // call.
    if (Status modifier = read_modifier(in, text); !modifier) return modifier;
    if (!in.take("TO")) return ok_status();
    // Once TO is consumed a second field is required, so a missing one is an error rather than the
    // end of the type.
    if (!is_interval_field(in.word()))
        return in.done() ? syntax_error_at_end() : syntax_error_near(in.current());
    text += " TO " + in.word();
    in.advance();
    return read_modifier(in, text);
}

// [] / [n] repeated, or ARRAY [n]: the type holds arrays.
bool read_array_suffix(Tokens& in, std::string& text) {
    bool array = false;
    // INT[][] is taken in two rounds but still yields a single flag, so the number of dimensions
    // survives only in the text. ARRAY[4] is two tokens and also takes two rounds.
    while (in.is(TokenKind::Bracket) || in.word() == "ARRAY") {
        array = true;
        text += in.is(TokenKind::Bracket) ? std::string(in.current().text) : " ARRAY";
        in.advance();
    }
    return array;
}

Error unknown_type(const Token& token) {
    // An unquoted name is shown folded to lower case, a quoted one with the case it was written
    // in: Foo is reported as "foo", and "Foo" as "Foo".
    const std::string name =
        token.kind == TokenKind::Name ? unquote_name(token.text) : to_lower_ascii(token.text);
    return Error{"type \"" + name + "\" does not exist"};
}

Result<ColumnType> read_type(Tokens& in) {
    if (in.done()) return syntax_error_at_end();
    const Token& first = in.current();
    std::string name;
    std::size_t words = 0;
    if (first.kind == TokenKind::Name) {
        // A quoted name is the exact, lower-case name of a type.
        const std::string unquoted = unquote_name(first.text);
        // "text" in quotes is accepted and "Text" is refused, since quoting keeps the case and the
        // type names are lower-case.
        if (unquoted != to_lower_ascii(unquoted) || !is_type_name(to_upper_ascii(unquoted))) {
            return unknown_type(first);
        }
        name = to_upper_ascii(unquoted);
        // This counts tokens to consume, not words in the name: a quoted "double precision" is one
        // token.
        words = 1;
    } else if (first.kind == TokenKind::Word) {
        words = type_name_words(in, name);
        if (words == 0) return unknown_type(first);
    } else {
        return syntax_error_near(first);
    }
    for (std::size_t i = 0; i < words; ++i) in.advance();
    ColumnType type;
    type.text = name;
    // The modifier comes before the time zone, as in TIMESTAMP(3) WITH TIME ZONE, so these two
    // steps cannot change places.
    if (Status modifier = read_modifier(in, type.text); !modifier) return Error{modifier.error()};
    if (name == "TIME" || name == "TIMESTAMP") read_time_zone(in, type.text);
    // Must run at this point: the text now holds the name, its modifier and any time zone, but not
    // yet the interval fields or array suffix, so parse_type_name sees only the base type.
    type.type = parse_type_name(type.text);
    if (name == "INTERVAL") {
        if (Status fields = read_interval_fields(in, type.text); !fields)
            return Error{fields.error()};
    }
    // For an array the type just parsed moves to array_element: INT[] ends up as Array with INT's
    // stored type as its element.
    if (read_array_suffix(in, type.text)) {
        type.array_element = type.type;
        type.type = ValueType::Array;
    }
    // Lets the caller go on right after the type. For "  VARCHAR(20) NOT NULL" this is 13: two
    // blanks and eleven bytes of type.
    type.end = in.offset();
    return type;
}

// --- column constraints ------------------------------------------------------------------

bool is_operator(const Tokens& in) {
    // Symbol also covers stray bytes such as "," or ")", which must end an expression instead of
    // joining two operands. A "::" belongs to the operand before it and is read there.
    return in.is(TokenKind::Symbol) && in.current().text != "::" &&
           std::all_of(in.current().text.begin(), in.current().text.end(), is_operator_byte);
}

// CASE ... END, nested CASEs included.
Status skip_case(Tokens& in) {
    // Expects CASE to be the current token, so the first round raises the depth to 1. With one
    // CASE nested in another the depth goes 1, 2, 1, 0, and only the outer END returns. A CASE
    // inside parentheses is hidden in its Group and needs no counting.
    int depth = 0;
    while (!in.done()) {
        const std::string word = in.word();
        in.advance();
        if (word == "CASE") ++depth;
        if (word == "END" && --depth == 0) return ok_status();
    }
    return syntax_error_at_end();
}

// One operand: a literal, a group, a quoted name, CASE ... END, or a word with its qualifiers,
// call arguments or typed-literal text (DATE '2024-01-01'), then any ::type casts.
Status operand(Tokens& in) {
    while (in.is_symbol("-") || in.is_symbol("+")) in.advance();
    // Reached with nothing left both for a bare DEFAULT and for one that stops after an operator,
    // as in "DEFAULT 1 +".
    if (in.done()) return syntax_error_at_end();
    if (in.word() == "CASE") {
        if (Status skipped = skip_case(in); !skipped) return skipped;
    } else if (in.is(TokenKind::Word)) {
        in.advance();
        // Qualifiers come first, so in a call such as s.f(1) the arguments are looked for only
        // after the last name part.
        while (in.is_symbol(".")) {
            in.advance();
            if (Status part = in.expect_name(); !part) return part;
        }
        if (in.is(TokenKind::Group) || in.is(TokenKind::Literal)) in.advance();
    } else if (Status value = in.expect_kind(
                   {TokenKind::Literal, TokenKind::Number, TokenKind::Group, TokenKind::Name});
               !value) {
        return value;
    }
    // Casts may be chained. read_type consumes the whole type, including several words or a
    // modifier, and only its error matters here: an unknown type in a cast is refused like an
    // unknown column type.
    while (in.is_symbol("::")) {
        in.advance();
        Result<ColumnType> cast = read_type(in);
        if (!cast) return Error{cast.error()};
    }
    return ok_status();
}

// DEFAULT's expression: operands joined by operators; it ends at the first token that is
// neither (the next constraint, or junk the caller reports).
Status default_expression(Tokens& in) {
    for (;;) {
        if (Status read = operand(in); !read) return read;
        // In "DEFAULT 1 + 2 NOT NULL" the operand 2 is followed by NOT, which is a word and no
        // operator, so the expression ends there and constraint() reads NOT NULL next.
        if (!is_operator(in)) return ok_status();
        in.advance();
    }
}

Status referential_action(Tokens& in) {
    if (in.take("NO")) return in.expect({"ACTION"});
    if (in.take("SET")) {
        if (Status what = in.expect({"NULL", "DEFAULT"}); !what) return what;
        // SET NULL and SET DEFAULT may name the columns they apply to; the list is stepped over
        // unread.
        if (in.is(TokenKind::Group)) in.advance();
        return ok_status();
    }
    return in.expect({"RESTRICT", "CASCADE"});
}

Status references(Tokens& in) {
    if (Status table = in.expect_name(); !table) return table;
    while (in.is_symbol(".")) {
        in.advance();
        if (Status part = in.expect_name(); !part) return part;
    }
    if (in.is(TokenKind::Group)) in.advance();
    // MATCH and ON clauses are taken in whatever order they come. ON is consumed only together
    // with DELETE or UPDATE; otherwise it stays for constraint(), which reports it as a syntax
    // error.
    for (;;) {
        if (in.take("MATCH")) {
            if (Status kind = in.expect({"FULL", "PARTIAL", "SIMPLE"}); !kind) return kind;
        } else if (in.word() == "ON" && (in.word(1) == "DELETE" || in.word(1) == "UPDATE")) {
            in.advance();
            in.advance();
            if (Status action = referential_action(in); !action) return action;
        } else {
            return ok_status();
        }
    }
}

// GENERATED ... AS IDENTITY, or GENERATED ALWAYS AS (expression) STORED: a generated column
// is stored, so STORED must be written (a virtual one is no syntax, as in PostgreSQL 15).
Status generated(Tokens& in) {
    // Remembered because BY DEFAULT is valid for an identity column but not for a computed one,
    // and which of the two this is becomes known only after AS.
    const bool by_default = in.take("BY");
    if (by_default) {
        if (Status by = in.expect({"DEFAULT"}); !by) return by;
    } else if (Status always = in.expect({"ALWAYS"}); !always) {
        return always;
    }
    if (Status as = in.expect({"AS"}); !as) return as;
    if (in.take("IDENTITY")) {
        // Sequence options in parentheses are optional and are not read here.
        if (in.is(TokenKind::Group)) in.advance();
        return ok_status();
    }
    if (Status expression = in.expect_kind({TokenKind::Group}); !expression) return expression;
    if (Status stored = in.expect({"STORED"}); !stored) return stored;
    // Tested after STORED so that a syntax error wins: "BY DEFAULT AS (a + 1)" fails for the
    // missing STORED, and only the complete form gets this message.
    if (by_default) return Error{"for a generated column, GENERATED ALWAYS must be specified"};
    return ok_status();
}

// One constraint, its leading keyword not yet consumed.
Status constraint(Tokens& in) {
    // Copied before advancing, because the error at the bottom must name the keyword already
    // consumed. A token that is no plain word gives an empty `word`, matches no case and ends in
    // that same error.
    const Token token = in.current();
    const std::string word = in.word();
    in.advance();
    // Only the name is taken; the constraint it belongs to is read by the next call from
    // check_column_constraints.
    if (word == "CONSTRAINT") return in.expect_name();
    if (word == "NOT") return in.expect({"NULL", "DEFERRABLE"});
    if (word == "NULL" || word == "DEFERRABLE") return ok_status();
    if (word == "PRIMARY") return in.expect({"KEY"});
    if (word == "UNIQUE") {
        if (in.take("NULLS")) {
            // NOT is optional here, so the result of take is not needed.
            in.take("NOT");
            return in.expect({"DISTINCT"});
        }
        return ok_status();
    }
    if (word == "CHECK") {
        // The condition is one Group token; what stands inside the parentheses is not examined
        // here.
        if (Status condition = in.expect_kind({TokenKind::Group}); !condition) return condition;
        if (in.take("NO")) return in.expect({"INHERIT"});
        return ok_status();
    }
    if (word == "DEFAULT") return default_expression(in);
    if (word == "REFERENCES") return references(in);
    if (word == "GENERATED") return generated(in);
    if (word == "COLLATE") return in.expect_name();
    if (word == "INITIALLY") return in.expect({"DEFERRED", "IMMEDIATE"});
    return syntax_error_near(token);
}

}  // namespace

Result<ColumnType> read_column_type(std::string_view text) {
    // The whole text is split into tokens, but only those of the type are consumed; what follows
    // is left to the caller, starting at `end`. The result owns its text and does not depend on
    // the input staying alive.
    Tokens in(text);
    return read_type(in);
}

Result<std::optional<NumericModifier>> declared_numeric_modifier(const ColumnType& type) {
    // A modifier on an array type limits its elements, so NUMERIC(10, 2)[] is treated like
    // NUMERIC(10, 2).
    const ValueType bounded = type.type == ValueType::Array ? type.array_element : type.type;
    if (bounded != ValueType::Numeric) return std::optional<NumericModifier>{};
    return numeric_modifier_of(type.text);
}

Status check_column_constraints(std::string_view text) {
    Tokens in(text);
    // Each call consumes at least the leading token, so the loop ends. Empty text is a valid run
    // of no constraints. Only the form of each constraint is checked, not whether two of them,
    // such as NULL and NOT NULL, agree.
    while (!in.done()) {
        if (Status read = constraint(in); !read) return read;
    }
    return ok_status();
}

}  // namespace kivdb
