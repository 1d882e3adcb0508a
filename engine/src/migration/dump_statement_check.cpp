/*
 * Decides from the text alone whether a statement taken from a dump has one of the permitted
 * shapes. dump_statement_refusal picks a check by the action's kind, and each check walks the SQL
 * from the left with a Cursor, giving a reason at the first thing that does not fit. Values inside
 * tuples go through the literal grammar around is_dump_literal. Nothing is rewritten: a statement
 * passes as it stands or is refused whole.
 */
#include "migration/dump_statement_check.h"

#include "core/number_text.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "migration/dump_text.h"
#include "migration/foreign_types.h"

namespace kivdb {

namespace {

// Bytes from 0x80 up belong to multi-byte UTF-8 characters; they are accepted without decoding, so
// names in other scripts pass.
bool is_name_start(char c) {
    return is_ascii_alpha(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

bool is_name_byte(char c) { return is_name_start(c) || is_ascii_digit(c) || c == '$'; }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Walks a statement token by token; every step either takes what it expects or leaves the
// position where it was.
class Cursor {
  public:
    explicit Cursor(std::string_view text) : text_(text) {}

    // A word in any case, not followed by a name byte.
    bool keyword(std::string_view word) {
        // Blanks are passed even when the word then does not match. That is harmless to the next
        // attempt, which would skip them too.
        skip_blanks();
        // pos_ does not go past the end of the text, so this subtraction cannot wrap around.
        if (text_.size() - pos_ < word.size() ||
            !iequals_ascii(text_.substr(pos_, word.size()), word)) {
            return false;
        }
        // Keeps a keyword from matching the front of a longer name: VALUES does not match in
        // "VALUES_OLD".
        if (pos_ + word.size() < text_.size() && is_name_byte(text_[pos_ + word.size()])) {
            return false;
        }
        pos_ += word.size();
        return true;
    }

    bool symbol(char c) {
        skip_blanks();
        if (pos_ >= text_.size() || text_[pos_] != c) return false;
        ++pos_;
        return true;
    }

    // A plain or double-quoted name, with schema parts joined by dots.
    bool name() {
        skip_blanks();
        // After a dot the next part must follow directly: public.orders passes, while "public."
        // and "public. orders" fail. The increment in the condition steps over the dot and is
        // never zero, so it does not end the loop.
        do {
            if (!name_part()) return false;
        } while (pos_ < text_.size() && text_[pos_] == '.' && ++pos_);
        return true;
    }

    // "(" name, … ")".
    bool name_list() {
        // A failure inside the list leaves the cursor part-way through it, so the callers give up
        // then instead of trying another reading from there.
        if (!symbol('(')) return false;
        do {
            if (!name()) return false;
        } while (symbol(','));
        return symbol(')');
    }

    // The text inside the parenthesis that starts here (literals skipped), the cursor past it.
    bool parenthesised(std::string_view& inside) {
        skip_blanks();
        if (pos_ >= text_.size() || text_[pos_] != '(') return false;
        const std::optional<std::size_t> close = find_matching_paren(text_.substr(pos_));
        if (!close) return false;
        // `close` counts from the opening parenthesis: for "(1, 2)" it is 5, the inside is the
        // four bytes "1, 2", and the cursor moves on by six.
        inside = text_.substr(pos_ + 1, *close - 1);
        pos_ += *close + 1;
        return true;
    }

    // Nothing but blanks and semicolons left.
    bool at_end() const {
        for (std::size_t i = pos_; i < text_.size(); ++i) {
            if (!is_blank(text_[i]) && text_[i] != ';') return false;
        }
        return true;
    }

    // Lets a caller look at what comes next without taking it; only blanks are passed.
    std::string_view rest() {
        skip_blanks();
        return text_.substr(pos_);
    }

  private:
    void skip_blanks() {
        while (pos_ < text_.size() && is_blank(text_[pos_])) ++pos_;
    }

    bool name_part() {
        if (pos_ < text_.size() && text_[pos_] == '"') {
            for (std::size_t i = pos_ + 1; i < text_.size(); ++i) {
                if (text_[i] != '"') continue;
                if (i + 1 < text_.size() && text_[i + 1] == '"') {
                    ++i;
                    continue;
                }
                // An empty quoted name is refused; a name whose quote never closes falls out of
                // the loop and is refused as well.
                if (i == pos_ + 1) return false;
                pos_ = i + 1;
                return true;
            }
            return false;
        }
        if (pos_ >= text_.size() || !is_name_start(text_[pos_])) return false;
        while (pos_ < text_.size() && is_name_byte(text_[pos_])) ++pos_;
        return true;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// A quoted text that is the whole item: '…' with quotes doubled, or E'…' where a backslash
// also takes the next byte.
bool is_quoted_text(std::string_view item) {
    const bool escapes = item.size() > 1 && (item[0] == 'E' || item[0] == 'e');
    if (escapes) item.remove_prefix(1);
    // The size test keeps a lone quote from serving as both the opening and the closing one.
    if (item.size() < 2 || item.front() != '\'' || item.back() != '\'') return false;
    for (std::size_t i = 1; i + 1 < item.size(); ++i) {
        if (escapes && item[i] == '\\') {
            ++i;
        } else if (item[i] == '\'') {
            // A quote inside must be one of a pair, and the pair may not borrow the closing quote:
            // 'it''s' passes, 'a'' does not.
            if (item[i + 1] != '\'' || i + 2 >= item.size()) return false;
            ++i;
        }
    }
    return true;
}

// A type name after "::": words, dots and array marks, with at most digits and commas inside
// a precision's parentheses (numeric(10,2), character varying(20)[], "MyType").
bool is_type_name(std::string_view text) {
    text = trim(text);
    if (text.empty() || !(is_name_start(text[0]) || text[0] == '"')) return false;
    bool in_precision = false;
    bool in_quotes = false;
    for (const char c : text) {
        // Inside double quotes any byte is allowed, and a doubled quote closes and reopens the
        // name, so it needs no case of its own.
        if (in_quotes) {
            in_quotes = c != '"';
        } else if (c == '"') {
            in_quotes = true;
        } else if (in_precision) {
            if (c == ')') {
                in_precision = false;
            } else if (!is_ascii_digit(c) && c != ',' && c != ' ') {
                return false;
            }
        } else if (c == '(') {
            in_precision = true;
        } else if (!is_name_byte(c) && c != ' ' && c != '.' && c != '[' && c != ']') {
            return false;
        }
    }
    // A parenthesis or quote left open means the type name was cut short or is something else.
    return !in_precision && !in_quotes;
}

// Expects an item without blanks around it; is_dump_literal trims before it calls.
bool is_bare_literal(std::string_view item) {
    for (const std::string_view word : {"NULL", "DEFAULT", "TRUE", "FALSE"}) {
        if (iequals_ascii(item, word)) return true;
    }
    return reads_as_bare_number(item) || is_quoted_text(item);
}

bool is_literal_tuple(std::string_view inside) {
    for (const std::string_view item : split_top_level_commas(inside)) {
        if (!is_dump_literal(item)) return false;
    }
    return true;
}

// Follows INSERT INTO t (a) VALUES (1), (2); as keywords, name, optional column list, then one
// tuple per comma. INSERT INTO t SELECT … stops at the column list, and an ON CONFLICT clause is
// reported as text after the last row.
std::optional<std::string> insert_refusal(std::string_view sql) {
    Cursor cursor(sql);
    if (!cursor.keyword("INSERT") || !cursor.keyword("INTO") || !cursor.name()) {
        return "not an INSERT INTO a table";
    }
    std::string_view inside;
    if (!cursor.keyword("VALUES")) {
        if (!cursor.name_list() || !cursor.keyword("VALUES")) return "not an INSERT … VALUES";
    }
    do {
        if (!cursor.parenthesised(inside)) return "not an INSERT … VALUES";
        if (!is_literal_tuple(inside)) return "a value that is not a literal";
    } while (cursor.symbol(','));
    if (!cursor.at_end()) return "text after the last row";
    return std::nullopt;
}

std::optional<std::string> view_refusal(std::string_view sql) {
    Cursor cursor(sql);
    if (!cursor.keyword("CREATE")) return "not a CREATE VIEW";
    if (cursor.keyword("OR") && !cursor.keyword("REPLACE")) return "not a CREATE VIEW";
    if (!cursor.keyword("VIEW") || !cursor.name()) return "not a CREATE VIEW";
    // The column list is optional, so its parenthesis is looked for first; once it is there, the
    // list has to be well formed.
    if (cursor.rest().starts_with('(') && !cursor.name_list()) return "not a CREATE VIEW";
    if (!cursor.keyword("AS")) return "not a CREATE VIEW";
    const std::string_view query = cursor.rest();
    // Each test starts a new Cursor on the query. Only its first word is judged here; the rest of
    // the body is searched just for a second statement.
    const bool is_query = query.starts_with('(') || Cursor(query).keyword("SELECT") ||
                          Cursor(query).keyword("WITH") || Cursor(query).keyword("VALUES") ||
                          Cursor(query).keyword("TABLE");
    if (!is_query) return "a view whose body is not a query";
    if (!holds_one_statement(without_trailing_semicolons(trim(sql)))) {
        return "more than one statement";
    }
    return std::nullopt;
}

std::optional<std::string> set_val_refusal(std::string_view sql) {
    Cursor cursor(sql);
    std::string_view inside;
    if (!cursor.keyword("SELECT") || !cursor.keyword("SETVAL") || !cursor.parenthesised(inside) ||
        !cursor.at_end()) {
        return "not a setval call";
    }
    // Exactly two arguments are taken, so the form of setval with a third, boolean argument is
    // refused.
    const std::vector<std::string_view> arguments = split_top_level(inside);
    if (arguments.size() != 2 || !is_quoted_text(arguments[0]) ||
        !parse_int64_literal(arguments[1])) {
        return "not a setval of a sequence to an integer";
    }
    // Cuts the quotes off 'orders_id_seq' and reads what is left as a name. An E'…' text gets
    // through is_quoted_text but fails here, because the cut leaves a quote at its front.
    Cursor name(arguments[0].substr(1, arguments[0].size() - 2));
    if (!name.name() || !name.at_end()) return "not a setval of a sequence to an integer";
    return std::nullopt;
}

}  // namespace

bool is_dump_literal(std::string_view item) {
    item = trim(item);
    // The value is checked up to the first cast, then each type of a chain in turn:
    // '5'::text::integer is '5', text and integer. A cast with no type after it is refused, as an
    // empty text is no type name.
    const std::optional<std::size_t> cast = find_top_level_operator(item, "::");
    if (!cast) return is_bare_literal(item);
    if (!is_bare_literal(trim(item.substr(0, *cast)))) return false;
    std::string_view types = item.substr(*cast + 2);
    while (true) {
        const std::size_t next = types.find("::");
        if (!is_type_name(types.substr(0, next))) return false;
        if (next == std::string_view::npos) return true;
        types.remove_prefix(next + 2);
    }
}

// The reason is prefixed here, so the checks return only the part that differs. A kind without a
// check gives no refusal.
std::optional<std::string> dump_statement_refusal(const MigrationAction& action) {
    std::optional<std::string> refusal;
    if (action.kind == "insert") {
        refusal = insert_refusal(action.sql);
    } else if (action.kind == "create_view") {
        refusal = view_refusal(action.sql);
    } else if (action.kind == "set_val") {
        refusal = set_val_refusal(action.sql);
    }
    if (refusal) return "dump statement refused: " + *refusal;
    return std::nullopt;
}

}  // namespace kivdb
