// A small cursor over F and the three fast-path shapes built from it.
#include "statement/fast_path_shapes.h"

#include <charconv>

#include "core/text_util.h"

namespace kivdb {

namespace {

constexpr std::size_t kMaxLiteralValues = 32;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\f'; }
bool is_name_start(char c) { return is_ascii_alpha(c) || c == '_'; }
bool is_name_byte(char c) { return is_ascii_alpha(c) || is_ascii_digit(c) || c == '_'; }

class Cursor {
  public:
    explicit Cursor(std::string_view text) : text_(text) {}

    bool at_end() const { return pos_ == text_.size(); }

    // At least one blank, then any more.
    bool blanks() {
        const std::size_t start = pos_;
        skip_blanks();
        return pos_ > start;
    }
    void skip_blanks() {
        while (pos_ < text_.size() && is_blank(text_[pos_])) ++pos_;
    }

    // The keyword, not followed by a name byte.
    bool keyword(std::string_view word) {
        if (!istarts_with_ascii(text_.substr(pos_), word)) return false;
        const std::size_t end = pos_ + word.size();
        if (end < text_.size() && is_name_byte(text_[end])) return false;
        pos_ = end;
        return true;
    }

    bool byte(char c) {
        if (pos_ >= text_.size() || text_[pos_] != c) return false;
        ++pos_;
        return true;
    }

    std::optional<std::string_view> name() {
        if (pos_ >= text_.size() || !is_name_start(text_[pos_])) return std::nullopt;
        const std::size_t start = pos_;
        while (pos_ < text_.size() && is_name_byte(text_[pos_])) ++pos_;
        return text_.substr(start, pos_ - start);
    }

    // [-]digits as a signed 64-bit integer, not followed by a name byte or '.'.
    std::optional<std::int64_t> integer() {
        const std::size_t start = pos_;
        if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
        while (pos_ < text_.size() && is_ascii_digit(text_[pos_])) ++pos_;
        if (pos_ < text_.size() && (is_name_byte(text_[pos_]) || text_[pos_] == '.')) {
            return std::nullopt;
        }
        std::int64_t value = 0;
        const char* first = text_.data() + start;
        const char* last = text_.data() + pos_;
        const auto [ptr, ec] = std::from_chars(first, last, value);
        if (ec != std::errc() || ptr != last) return std::nullopt;
        return value;
    }

    std::string_view rest() const { return text_.substr(pos_); }

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// "WHERE" ws+ key_column ws* "=" ws* integer, then the end of F.
bool match_key_condition(Cursor& c, std::string_view& key_column, std::int64_t& key) {
    if (!c.keyword("WHERE") || !c.blanks()) return false;
    const auto column = c.name();
    if (!column) return false;
    c.skip_blanks();
    if (!c.byte('=')) return false;
    c.skip_blanks();
    const auto value = c.integer();
    if (!value) return false;
    c.skip_blanks();
    if (!c.at_end()) return false;
    key_column = *column;
    key = *value;
    return true;
}

bool has_any(std::string_view text, std::string_view needle) {
    return text.find(needle) != std::string_view::npos;
}

}  // namespace

std::optional<std::string_view> fast_path_text(std::string_view raw) {
    std::string_view f = trim(raw);
    while (!f.empty() && f.back() == ';') f = trim_end(f.substr(0, f.size() - 1));
    if (f.find_first_of("\r\n'\"$;\\") != std::string_view::npos) return std::nullopt;
    if (has_any(f, "--") || has_any(f, "/*") || has_any(f, "::")) return std::nullopt;
    return f;
}

std::optional<PointSelectShape> match_point_select(std::string_view f) {
    Cursor c(f);
    PointSelectShape s;
    if (!c.keyword("SELECT") || !c.blanks()) return std::nullopt;
    const auto column = c.name();
    if (!column || !c.blanks() || !c.keyword("FROM") || !c.blanks()) return std::nullopt;
    const auto table = c.name();
    if (!table || !c.blanks()) return std::nullopt;
    if (!match_key_condition(c, s.key_column, s.key)) return std::nullopt;
    s.column = *column;
    s.table = *table;
    return s;
}

std::optional<PointUpdateShape> match_point_update(std::string_view f) {
    Cursor c(f);
    PointUpdateShape s;
    if (!c.keyword("UPDATE") || !c.blanks()) return std::nullopt;
    const auto table = c.name();
    if (!table || !c.blanks() || !c.keyword("SET") || !c.blanks()) return std::nullopt;
    const auto column = c.name();
    if (!column) return std::nullopt;
    c.skip_blanks();
    if (!c.byte('=')) return std::nullopt;
    c.skip_blanks();
    const auto operand = c.name();
    if (!operand || !iequals_ascii(*operand, *column)) return std::nullopt;
    c.skip_blanks();
    const bool plus = c.byte('+');
    if (!plus && !c.byte('-')) return std::nullopt;
    c.skip_blanks();
    const auto amount = c.integer();
    if (!amount || !c.blanks()) return std::nullopt;
    if (!plus && *amount == INT64_MIN) return std::nullopt;
    if (!match_key_condition(c, s.key_column, s.key)) return std::nullopt;
    s.table = *table;
    s.column = *column;
    s.delta = plus ? *amount : -*amount;
    return s;
}

std::optional<LiteralInsertShape> match_literal_insert(std::string_view f) {
    Cursor c(f);
    LiteralInsertShape s;
    if (!c.keyword("INSERT") || !c.blanks() || !c.keyword("INTO") || !c.blanks()) {
        return std::nullopt;
    }
    const auto table = c.name();
    if (!table) return std::nullopt;
    c.skip_blanks();
    if (!c.keyword("VALUES")) return std::nullopt;
    c.skip_blanks();
    if (!c.byte('(')) return std::nullopt;
    const std::string_view rest = c.rest();
    const std::size_t close = rest.find(')');
    if (close == std::string_view::npos || rest.find('(') < close) return std::nullopt;
    if (!trim(rest.substr(close + 1)).empty()) return std::nullopt;
    std::string_view values = rest.substr(0, close);
    while (true) {
        const std::size_t comma = values.find(',');
        s.values.push_back(trim(values.substr(0, comma)));
        if (s.values.size() > kMaxLiteralValues) return std::nullopt;
        if (comma == std::string_view::npos) break;
        values.remove_prefix(comma + 1);
    }
    s.table = *table;
    return s;
}

}  // namespace kivdb
