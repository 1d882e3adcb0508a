// AND / OR lists cut short at a constant operand, at text level.
#include "query/constant_logic.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/keywords.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "query/expression_words.h"
#include "query/relation.h"

namespace kivdb {

namespace {

// Null: a boolean NULL whatever the row (a strict comparison with a NULL literal).
enum class Constant : std::uint8_t { None, True, False, Null };

Constant negated(Constant c) {
    if (c == Constant::None || c == Constant::Null) return c;
    return c == Constant::True ? Constant::False : Constant::True;
}

// A NULL keeps its boolean type when it stands for a comparison's value.
std::string_view spelling(Constant c) {
    if (c == Constant::Null) return "CAST(NULL AS BOOLEAN)";
    return c == Constant::True ? "TRUE" : "FALSE";
}

struct Folded {
    std::string text;
    Constant constant = Constant::None;
    bool changed = false;
};

struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// The words after which a parenthesised group stands for a value of its own, not for the
// arguments of a call or the operand list of EXISTS / IN / ANY / OVER.
constexpr std::array<std::string_view, 6> kGroupLeaders = {"AND",  "OR",   "NOT",
                                                           "WHEN", "THEN", "ELSE"};

// Whether the literal at the start of `u` (upper case, literal contents blanked) ends at a
// known place: a quoted text, a number, TRUE, FALSE or NULL; its length and whether it is NULL.
std::optional<std::pair<std::size_t, bool>> leading_literal(std::string_view u) {
    if (u.empty()) return std::nullopt;
    if (u[0] == '\'') {
        const std::size_t close = u.find('\'', 1);
        if (close == std::string_view::npos) return std::nullopt;
        return std::pair{close + 1, false};
    }
    std::size_t n = 0;
    while (n < u.size() && (is_word_byte(u[n]) || u[n] == '.')) ++n;
    const std::string_view token = u.substr(0, n);
    if (token == "NULL") return std::pair{n, true};
    if (token == "TRUE" || token == "FALSE") return std::pair{n, false};
    bool digit = false;
    std::size_t dots = 0;
    for (const char c : token) {
        if (is_ascii_digit(c)) {
            digit = true;
        } else if (c == '.') {
            ++dots;
        } else {
            return std::nullopt;
        }
    }
    if (!digit || dots > 1) return std::nullopt;
    return std::pair{n, false};
}

// `literal IS [NOT] NULL`: its truth, which never depends on a row and never fails.
std::optional<Constant> literal_null_test(std::string_view u) {
    const auto literal = leading_literal(u);
    if (!literal) return std::nullopt;
    std::vector<std::string_view> words;
    std::string_view rest = u.substr(literal->first);
    while (!(rest = trim(rest)).empty()) {
        std::size_t n = 0;
        while (n < rest.size() && is_word_byte(rest[n])) ++n;
        if (n == 0) return std::nullopt;
        words.push_back(rest.substr(0, n));
        rest.remove_prefix(n);
    }
    const bool is_null = words.size() == 2 && words[0] == "IS" && words[1] == "NULL";
    const bool is_not_null =
        words.size() == 3 && words[0] == "IS" && words[1] == "NOT" && words[2] == "NULL";
    if (!is_null && !is_not_null) return std::nullopt;
    return literal->second == is_null ? Constant::True : Constant::False;
}

// Words that make the expression around them, at its top level, a predicate.
constexpr std::array<std::string_view, 6> kPredicateWords = {"IS",    "IN",      "LIKE",
                                                             "ILIKE", "SIMILAR", "BETWEEN"};

bool starts_with_word(std::string_view u, std::string_view word) {
    return u.starts_with(word) && (u.size() == word.size() || !is_word_byte(u[word.size()]));
}

// Whether the comparison character at `i` of `u` compares (not `->`, `<<` or `>>`).
bool compares_at(std::string_view u, std::size_t i) {
    const char c = u[i];
    if (c == '=') return true;
    if (c != '<' && c != '>') return false;
    const char before = i > 0 ? u[i - 1] : ' ';
    const char after = i + 1 < u.size() ? u[i + 1] : ' ';
    return before != '-' && before != c && after != c;
}

// Whether `u` (upper case, literals blanked, trimmed) is a NULL literal: NULL, a cast of one
// (CAST(NULL AS t), NULL::t), in parentheses or not.
bool is_null_literal(std::string_view u) {
    u = trim(u);
    while (u.size() >= 2 && u.front() == '(' && find_matching_paren_from(u, 0) == u.size() - 1) {
        u = trim(u.substr(1, u.size() - 2));
    }
    if (u == "NULL") return true;
    if (u.starts_with("NULL::")) return u.find_first_of("(),") == std::string_view::npos;
    if (!u.starts_with("CAST") || !u.ends_with(')')) return false;
    const std::string_view rest = trim(u.substr(4));
    if (rest.empty() || rest.front() != '(' ||
        find_matching_paren_from(rest, 0) != rest.size() - 1) {
        return false;
    }
    const std::string_view inner = trim(rest.substr(1, rest.size() - 2));
    return inner.starts_with("NULL") && inner.size() > 4 && !is_word_byte(inner[4]) &&
           trim(inner.substr(4)).starts_with("AS ");
}

// The comparison operators, every one strict: a NULL operand makes the comparison NULL.
constexpr std::array<std::string_view, 7> kComparisons = {"<=", ">=", "<>", "!=", "=", "<", ">"};

// Words that, at the top level, bind looser than a comparison (IS), make one side a set
// (ANY / ALL / SOME against an empty set are not NULL), or hide comparisons in branches.
constexpr std::array<std::string_view, 7> kNotStrictWords = {"IS",  "ISNULL", "NOTNULL", "ANY",
                                                             "ALL", "SOME",   "CASE"};

bool has_top_level_word(std::string_view u, std::span<const std::string_view> words) {
    int depth = 0;
    for (std::size_t i = 0; i < u.size(); ++i) {
        if (u[i] == '(' || u[i] == '[') ++depth;
        if (u[i] == ')' || u[i] == ']') --depth;
        if (depth != 0 || (i > 0 && is_word_byte(u[i - 1]))) continue;
        for (const std::string_view word : words) {
            if (u.substr(i).starts_with(word) &&
                (i + word.size() == u.size() || !is_word_byte(u[i + word.size()]))) {
                return true;
            }
        }
    }
    return false;
}

// Whether `u` is at its top level one comparison with a NULL literal on a side: NULL whatever
// the other side is, which PostgreSQL then never evaluates.
bool compares_with_null(std::string_view u) {
    if (has_top_level_word(u, kNotStrictWords)) return false;
    int depth = 0;
    for (std::size_t i = 0; i < u.size(); ++i) {
        if (u[i] == '(' || u[i] == '[') ++depth;
        if (u[i] == ')' || u[i] == ']') --depth;
        if (depth != 0 || !compares_at(u, i)) continue;
        std::size_t begin = i;
        if (begin > 0 && (u[begin - 1] == '<' || u[begin - 1] == '>' || u[begin - 1] == '!')) {
            --begin;
        }
        std::size_t end = i + 1;
        if (end < u.size() && (u[end] == '=' || u[end] == '>')) ++end;
        const std::string_view op = u.substr(begin, end - begin);
        if (std::find(kComparisons.begin(), kComparisons.end(), op) == kComparisons.end()) {
            return false;
        }
        const std::string_view left = trim(u.substr(0, begin));
        const std::string_view right = trim(u.substr(end));
        if (left.empty() || right.empty()) return false;
        return is_null_literal(left) || is_null_literal(right);
    }
    return false;
}

// Whether `u` (upper case, literals blanked) is at its top level a comparison, a test or EXISTS:
// a boolean, whatever its operands' types.
bool is_predicate(std::string_view u) {
    if (starts_with_word(u, "EXISTS")) return true;
    int depth = 0;
    for (std::size_t i = 0; i < u.size(); ++i) {
        if (u[i] == '(' || u[i] == '[') ++depth;
        if (u[i] == ')' || u[i] == ']') --depth;
        if (depth != 0) continue;
        if (compares_at(u, i)) return true;
        if (i > 0 && is_word_byte(u[i - 1])) continue;
        for (const std::string_view word : kPredicateWords) {
            if (starts_with_word(u.substr(i), word)) return true;
        }
    }
    return false;
}

// Whether `u` names a column or holds a subquery: nothing in it is evaluated before a row
// comes, so dropping it leaves no error of its own unraised.
bool reads_row(std::string_view u) {
    bool reads = false;
    for_each_identifier(u, [&](std::size_t start, std::size_t length, std::string_view) {
        reads = reads || !names_no_column(u, start, start + length);
    });
    return reads;
}

// The top-level operands of `u` joined by AND or OR (one when there is no such list).
std::vector<std::string_view> logical_operands(std::string_view u) {
    std::vector<std::string_view> pieces;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < u.size(); ++i) {
        if (u[i] == '(' || u[i] == '[') ++depth;
        if (u[i] == ')' || u[i] == ']') --depth;
        if (depth != 0 || (i > 0 && is_word_byte(u[i - 1]))) continue;
        for (const std::string_view word : {"AND", "OR"}) {
            if (!starts_with_word(u.substr(i), word)) continue;
            pieces.push_back(u.substr(start, i - start));
            start = i + word.size();
        }
    }
    pieces.push_back(u.substr(start));
    return pieces;
}

// Whether an operand a decided list drops unevaluated would be dropped as quietly by the
// expression's normal evaluation: a boolean that reads the row (or a subquery, which never
// runs early), not a constant whose evaluation may fail, nor a value of another type.
bool may_drop(std::string_view u) {
    u = trim(u);
    if (starts_with_word(u, "NOT")) return may_drop(u.substr(3));
    const auto pieces = logical_operands(u);
    if (pieces.size() > 1) {
        return std::all_of(pieces.begin(), pieces.end(), [](auto p) { return may_drop(p); });
    }
    if (u.starts_with('(') && find_matching_paren_from(u, 0) == u.size() - 1) {
        const std::string_view inner = trim(u.substr(1, u.size() - 2));
        return !starts_with_word(inner, "SELECT") && !starts_with_word(inner, "WITH") &&
               may_drop(inner);
    }
    return is_predicate(u) && reads_row(u);
}

class Folder {
  public:
    explicit Folder(std::string_view text) : text_(text), upper_(recognition_copy(text)) {}

    // An expression whose top level may be an OR list of AND lists.
    Folded expression(std::size_t begin, std::size_t end) const {
        const auto ops = operands(begin, end, "OR");
        if (ops.size() < 2) return conjunction(begin, end);
        return list(begin, end, ops, "OR", Constant::True,
                    [this](Span s) { return conjunction(s.begin, s.end); });
    }

    // Whether an AND list at the top of [begin, end) holds an operand that is FALSE or NULL
    // whatever the row, so that the list is never TRUE.
    bool has_conjunct_never_true(std::size_t begin, std::size_t end) const {
        const auto ops = operands(begin, end, "AND");
        if (ops.size() < 2) return false;
        return std::any_of(ops.begin(), ops.end(), [this](Span s) {
            const Constant c = atom(s.begin, s.end).constant;
            return c == Constant::False || c == Constant::Null;
        });
    }

  private:
    Folded conjunction(std::size_t begin, std::size_t end) const {
        const auto ops = operands(begin, end, "AND");
        if (ops.size() < 2) return atom(begin, end);
        return list(begin, end, ops, "AND", Constant::False,
                    [this](Span s) { return atom(s.begin, s.end); });
    }

    std::string_view upper(std::size_t begin, std::size_t end) const {
        return std::string_view(upper_).substr(begin, end - begin);
    }

    Folded unchanged(std::size_t begin, std::size_t end, Constant constant = Constant::None) const {
        return {std::string(trim(text_.substr(begin, end - begin))), constant, false};
    }

    bool word_at(std::size_t i, std::size_t end, std::string_view word) const {
        if (i > 0 && is_word_byte(upper_[i - 1])) return false;
        if (upper(i, end).substr(0, word.size()) != word) return false;
        return i + word.size() >= end || !is_word_byte(upper_[i + word.size()]);
    }

    // The operands of a top-level list joined by `connective`; fewer than two when there is
    // no such list, or when a CASE at this level could hold the connective in a branch.
    std::vector<Span> operands(std::size_t begin, std::size_t end,
                               std::string_view connective) const {
        std::vector<Span> spans;
        int depth = 0;
        int pending_between = 0;
        std::size_t start = begin;
        for (std::size_t i = begin; i < end; ++i) {
            const char c = upper_[i];
            if (c == '(' || c == '[') ++depth;
            if (c == ')' || c == ']') --depth;
            if (depth != 0) continue;
            if (word_at(i, end, "CASE")) return {};
            if (word_at(i, end, "BETWEEN")) ++pending_between;
            if (!word_at(i, end, connective)) continue;
            if (connective == "AND" && pending_between > 0) {
                --pending_between;
                continue;
            }
            spans.push_back({start, i});
            start = i + connective.size();
        }
        spans.push_back({start, end});
        return spans;
    }

    template <typename FoldOperand>
    Folded list(std::size_t begin, std::size_t end, const std::vector<Span>& ops,
                std::string_view connective, Constant decisive, FoldOperand&& fold) const {
        const Constant other = negated(decisive);
        std::vector<Folded> parts;
        bool changed = false;
        bool decided = false;
        bool all_other = true;
        bool other_or_null = true;  // each operand the other constant or NULL
        for (const Span op : ops) {
            Folded f = fold(op);
            changed = changed || f.changed;
            decided = decided || f.constant == decisive;
            all_other = all_other && f.constant == other;
            other_or_null = other_or_null && (f.constant == other || f.constant == Constant::Null);
            parts.push_back(std::move(f));
        }
        const auto droppable = [](const Folded& f) {
            return f.constant != Constant::None || may_drop(recognition_copy(f.text));
        };
        if (decided && std::all_of(parts.begin(), parts.end(), droppable)) {
            return {std::string(spelling(decisive)), decisive, true};
        }
        if (all_other) return {std::string(spelling(other)), other, true};
        if (other_or_null) return {std::string(spelling(Constant::Null)), Constant::Null, true};
        if (!changed) return unchanged(begin, end);
        return joined(parts, connective);
    }

    static Folded joined(const std::vector<Folded>& parts, std::string_view connective) {
        std::string out;
        for (const Folded& part : parts) {
            if (!out.empty()) out.append(" ").append(connective).append(" ");
            out += part.text;
        }
        return {std::move(out), Constant::None, true};
    }

    std::optional<std::size_t> matching_close(std::size_t open, std::size_t end) const {
        int depth = 0;
        for (std::size_t i = open; i < end; ++i) {
            if (upper_[i] == '(') ++depth;
            if (upper_[i] == ')' && --depth == 0) return i;
        }
        return std::nullopt;
    }

    // A group's contents are an expression of their own: not a subquery, not a list.
    bool holds_expression(std::size_t begin, std::size_t end) const {
        const std::string_view inner = trim(upper(begin, end));
        if (inner.empty()) return false;
        for (const std::string_view word : {"SELECT", "WITH", "VALUES", "TABLE"}) {
            const std::size_t at = static_cast<std::size_t>(inner.data() - upper_.data());
            if (word_at(at, end, word)) return false;
        }
        int depth = 0;
        for (std::size_t i = begin; i < end; ++i) {
            const char c = upper_[i];
            if (c == '(' || c == '[') ++depth;
            if (c == ')' || c == ']') --depth;
            if (depth == 0 && c == ',') return false;
        }
        return true;
    }

    // Whether what comes before the "(" at `open` makes it a group of its own.
    bool leads_group(std::size_t begin, std::size_t open) const {
        const std::string_view before = trim_end(upper(begin, open));
        if (before.empty()) return true;
        const char last = before.back();
        if (!is_word_byte(last)) {
            return std::string_view("(=<>!+-*/%|&^~").find(last) != std::string_view::npos;
        }
        std::size_t n = before.size();
        while (n > 0 && is_word_byte(before[n - 1])) --n;
        const std::string_view word = before.substr(n);
        for (const std::string_view leader : kGroupLeaders) {
            if (word == leader) return true;
        }
        return false;
    }

    Folded atom(std::size_t begin, std::size_t end) const {
        while (begin < end && whitespace_length_at(upper_, begin) > 0) ++begin;
        while (end > begin && whitespace_length_at(upper_, end - 1) > 0) --end;
        const std::string_view u = upper(begin, end);
        if (u == "TRUE") return unchanged(begin, end, Constant::True);
        if (u == "FALSE") return unchanged(begin, end, Constant::False);
        if (u == "NULL") return unchanged(begin, end, Constant::Null);
        if (compares_with_null(u)) {
            return {std::string(spelling(Constant::Null)), Constant::Null, true};
        }
        if (word_at(begin, end, "NOT")) {
            Folded rest = atom(begin + 3, end);
            if (rest.constant != Constant::None) {
                const Constant c = negated(rest.constant);
                return {std::string(spelling(c)), c, true};
            }
            if (rest.changed) return {"NOT " + rest.text, Constant::None, true};
            return unchanged(begin, end);
        }
        if (const auto c = literal_null_test(u)) return {std::string(spelling(*c)), *c, true};
        if (!u.empty() && u[0] == '(' && matching_close(begin, end) == end - 1) {
            if (!holds_expression(begin + 1, end - 1)) return unchanged(begin, end);
            Folded inner = expression(begin + 1, end - 1);
            if (respelled(inner)) {
                return {std::string(spelling(inner.constant)), inner.constant, true};
            }
            if (inner.constant != Constant::None) return unchanged(begin, end, inner.constant);
            if (inner.changed) return {"(" + inner.text + ")", Constant::None, true};
            return unchanged(begin, end);
        }
        return with_groups_folded(begin, end);
    }

    // Whether a folded group is written as its constant: TRUE or FALSE, or a NULL that stands
    // for a comparison (a NULL written so stays as written, whatever type it takes there).
    static bool respelled(const Folded& f) {
        return f.constant == Constant::True || f.constant == Constant::False ||
               (f.constant == Constant::Null && f.changed);
    }

    // An operand that is neither a constant nor a list: its own groups folded.
    Folded with_groups_folded(std::size_t begin, std::size_t end) const {
        std::string out;
        std::size_t copied = begin;
        for (std::size_t i = begin; i < end; ++i) {
            if (upper_[i] != '(') continue;
            const auto close = matching_close(i, end);
            if (!close) break;
            if (leads_group(begin, i) && holds_expression(i + 1, *close)) {
                const Folded inner = expression(i + 1, *close);
                if (inner.changed || respelled(inner)) {
                    out.append(text_.substr(copied, i + 1 - copied));
                    out += respelled(inner) ? std::string(spelling(inner.constant)) : inner.text;
                    copied = *close;
                }
            }
            i = *close;
        }
        if (copied == begin) return unchanged(begin, end);
        out.append(text_.substr(copied, end - copied));
        return {std::move(out), Constant::None, true};
    }

    std::string_view text_;
    std::string upper_;
};

}  // namespace

std::string fold_constant_logic(std::string_view text) {
    const Folder folder(text);
    Folded folded = folder.expression(0, text.size());
    return folded.changed ? std::move(folded.text) : std::string(text);
}

bool never_holds(std::string_view condition) {
    const Folder folder(condition);
    const Constant constant = folder.expression(0, condition.size()).constant;
    return constant == Constant::False || constant == Constant::Null ||
           folder.has_conjunct_never_true(0, condition.size());
}

}  // namespace kivdb
