// The literal-rows fast path.
#include "statement/literal_rows.h"

#include <cstdint>
#include <limits>
#include <string>

#include "core/normal_form.h"
#include "core/text_util.h"
#include "state/engine.h"
#include "statement/statement_exit.h"

namespace kivdb {

namespace {

bool is_name_start(char c) { return is_ascii_alpha(c) || c == '_'; }
bool is_name_byte(char c) { return is_name_start(c) || is_ascii_digit(c); }
// The bytes of an unquoted literal: numbers (signs, points, exponents) and the words NULL, TRUE,
// FALSE and DEFAULT. Anything else (an operator, a call, a cast) leaves the text to the
// ordinary road.
bool is_bare_literal_byte(char c) { return is_name_byte(c) || c == '+' || c == '-' || c == '.'; }

// A walk over the text that only moves forward.
class Walk {
  public:
    explicit Walk(std::string_view text) : text_(text) {}

    bool done() const { return at_ == text_.size(); }
    char peek() const { return done() ? '\0' : text_[at_]; }
    bool byte(char c) {
        if (peek() != c) return false;
        ++at_;
        return true;
    }
    void blanks() {
        while (peek() == ' ') ++at_;
    }
    // A keyword in any case that ends where a name could not go on.
    bool keyword(std::string_view word) {
        if (!istarts_with_ascii(text_.substr(at_), word)) return false;
        if (at_ + word.size() < text_.size() && is_name_byte(text_[at_ + word.size()])) {
            return false;
        }
        at_ += word.size();
        return true;
    }
    std::string_view name() {
        if (!is_name_start(peek())) return {};
        return run_of(is_name_byte);
    }
    // One item: a quoted literal (a doubled quote stays inside it) or a run of bare bytes.
    std::string_view item() {
        if (peek() != '\'') return run_of(is_bare_literal_byte);
        const std::size_t start = at_;
        std::size_t close = text_.find('\'', start + 1);
        while (close != std::string_view::npos && close + 1 < text_.size() &&
               text_[close + 1] == '\'') {
            close = text_.find('\'', close + 2);
        }
        if (close == std::string_view::npos) return {};
        at_ = close + 1;
        return text_.substr(start, at_ - start);
    }

  private:
    std::string_view run_of(bool (*member)(char)) {
        const std::size_t start = at_;
        while (!done() && member(text_[at_])) ++at_;
        return text_.substr(start, at_ - start);
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

// One parenthesised tuple, its items added to `items`; false when it is not one of literals.
bool read_tuple(Walk& walk, LiteralItems& items) {
    if (!walk.byte('(')) return false;
    do {
        walk.blanks();
        const std::string_view item = walk.item();
        if (item.empty() || !items.add(item)) return false;
        walk.blanks();
    } while (walk.byte(','));
    if (!walk.byte(')')) return false;
    items.end_tuple();
    return true;
}

std::optional<LiteralRows> match_literal_rows(std::string_view text) {
    // Item positions and sizes are kept in 32 bits.
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    Walk walk(text);
    if (!walk.keyword("INSERT") || walk.peek() != ' ') return std::nullopt;
    walk.blanks();
    if (!walk.keyword("INTO") || walk.peek() != ' ') return std::nullopt;
    walk.blanks();
    const std::string_view table = walk.name();
    if (table.empty() || walk.peek() != ' ') return std::nullopt;
    walk.blanks();
    if (!walk.keyword("VALUES")) return std::nullopt;
    LiteralRows rows{InsertStatement{}, LiteralItems(text)};
    rows.statement.table = std::string(table);
    rows.statement.form = InsertForm::Values;
    do {
        walk.blanks();
        if (!read_tuple(walk, rows.items)) return std::nullopt;
        walk.blanks();
    } while (walk.byte(','));
    if (!walk.done()) return std::nullopt;
    return rows;
}

}  // namespace

std::optional<LiteralRows> read_literal_rows(std::string_view text) {
    if (!istarts_with_ascii(text, "INSERT") || !in_normal_form(text)) return std::nullopt;
    return match_literal_rows(text);
}

std::optional<QueryResult> try_literal_rows(Engine& engine, std::string_view text,
                                            const LiteralRows& rows) {
    // Inside a transaction the ordinary road keeps an undo snapshot of the statement.
    if (engine.transaction.in_transaction || !literal_rows_target(engine, rows.statement.table)) {
        return std::nullopt;
    }
    return run_logged_insert(engine, text, [&](Engine& e) {
        return insert_literal_rows(e, rows.statement, rows.items);
    });
}

}  // namespace kivdb
