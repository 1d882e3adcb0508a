// The regular-expression match operators ~, ~*, !~ and !~* and the pattern operators ~~, ~~*,
// !~~ and !~~* that LIKE and ILIKE stand for (also written OPERATOR(schema.~)), the prefix test
// ^@, and the COLLATE clause, which the engine's single collation reads as nothing.
#include <array>

#include "core/text_util.h"
#include "expr/compiler.h"
#include "expr/eval_internal.h"
#include "expr/regex_match.h"
#include "expr/value_text.h"

namespace kivdb::expr {
namespace {

struct RegexOperator {
    std::string_view symbol;
    bool negated;
    bool fold;
    bool like;  // a LIKE pattern rather than a regular expression
};

// Longest symbols first so that "!~*" is not read as "!~", nor "~~" as "~".
constexpr std::array<RegexOperator, 8> kOperators = {{
    {"!~~*", true, true, true},
    {"!~~", true, false, true},
    {"~~*", false, true, true},
    {"~~", false, false, true},
    {"!~*", true, true, false},
    {"~*", false, true, false},
    {"!~", true, false, false},
    {"~", false, false, false},
}};

struct Found {
    std::size_t start = 0;
    std::size_t end = 0;
    const RegexOperator* op = nullptr;
};

// OPERATOR(pg_catalog.~) at `i`: the written symbol inside, if it is one of ours.
const RegexOperator* schema_operator(std::string_view upper, std::size_t i, std::size_t& end) {
    if (upper.compare(i, 9, "OPERATOR(") != 0) return nullptr;
    const std::size_t close = upper.find(')', i + 9);
    if (close == std::string_view::npos) return nullptr;
    std::string_view inside = trim(upper.substr(i + 9, close - i - 9));
    if (const std::size_t dot = inside.rfind('.'); dot != std::string_view::npos) {
        inside = inside.substr(dot + 1);
    }
    for (const RegexOperator& op : kOperators) {
        if (op.symbol == inside) {
            end = close + 1;
            return &op;
        }
    }
    return nullptr;
}

std::optional<Found> find_operator(const Subject& s) {
    for (std::size_t i = 0; i < s.text.size(); ++i) {
        if (!s.top.at_top(i)) continue;
        std::size_t end = 0;
        if (const RegexOperator* op = schema_operator(s.upper, i, end)) {
            return Found{i, end, op};
        }
        const char ch = s.text[i];
        if (ch != '~' && ch != '!') continue;
        if (is_pattern_comparison_tilde(s.text, i)) continue;
        for (const RegexOperator& op : kOperators) {
            if (s.text.compare(i, op.symbol.size(), op.symbol) != 0) continue;
            // "!~" must not be the tail of another operator, nor "~" part of "!~" (already
            // taken) or of a JSON or array operator.
            if (i > 0 && (s.text[i - 1] == '@' || s.text[i - 1] == '<' || s.text[i - 1] == '#')) {
                break;
            }
            return Found{i, i + op.symbol.size(), &op};
        }
    }
    return std::nullopt;
}

}  // namespace

bool is_pattern_comparison_tilde(std::string_view text, std::size_t i) {
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    const char prev = i > 0 ? text[i - 1] : '\0';
    return next == '<' || next == '>' || prev == '<' || prev == '>' || prev == '=';
}

NodePtr compile_collate(Compiler& c, const Subject& s) {
    const auto pos = s.top.find(s.upper, " COLLATE ");
    if (!pos) return nullptr;
    // The collation name runs to the end of the text or the next blank.
    const std::size_t name_start = *pos + 9;
    std::size_t name_end = name_start;
    while (name_end < s.text.size() && s.text[name_end] != ' ' && s.text[name_end] != '\t') {
        ++name_end;
    }
    std::string without(s.text.substr(0, *pos));
    without += s.text.substr(name_end);
    return c.compile(without, s.depth + 1);
}

NodePtr compile_regex(Compiler& c, const Subject& s) {
    const auto found = find_operator(s);
    if (!found) return nullptr;
    const std::string_view left = trim(s.text.substr(0, found->start));
    const std::string_view right = trim(s.text.substr(found->end));
    if (left.empty() || right.empty()) return nullptr;
    if (found->op->like) {
        const std::string spelled =
            "(" + std::string(left) + ")" + (found->op->negated ? " NOT" : "") +
            (found->op->fold ? " ILIKE " : " LIKE ") + "(" + std::string(right) + ")";
        return c.compile(spelled, s.depth + 1);
    }
    auto node = std::make_shared<Node>();
    node->kind = NodeKind::RegexMatch;
    node->negated = found->op->negated;
    node->fold = found->op->fold;
    node->boolean = true;
    node->kids = {c.compile(left, s.depth + 1), c.compile(right, s.depth + 1)};
    const Node& pattern = *node->kids[1];
    if (pattern.kind == NodeKind::Const && !is_null_text(pattern.text) &&
        !is_error_text(pattern.text)) {
        auto regex = Regex::compile(pattern.text, node->fold);
        if (!regex) return make_error(regex.error());
        node->regex = std::make_shared<const Regex>(std::move(*regex));
    }
    return node;
}

// a ^@ b is starts_with(a, b); the last top-level one applies last, as the operator groups
// from the left.
NodePtr compile_starts_with(Compiler& c, const Subject& s) {
    std::optional<std::size_t> pos;
    for (auto p = s.top.find(s.text, "^@"); p; p = s.top.find(s.text, "^@", *p + 2)) pos = p;
    if (!pos) return nullptr;
    const std::string_view left = trim(s.text.substr(0, *pos));
    const std::string_view right = trim(s.text.substr(*pos + 2));
    if (left.empty() || right.empty()) return nullptr;
    return c.compile("STARTS_WITH((" + std::string(left) + "), (" + std::string(right) + "))",
                     s.depth + 1);
}

namespace {

// A SIMILAR TO pattern as the regular expression it means: anchored at both ends, % any run
// and _ any one character, a backslash escaping the next character, and the regular
// expression's own metacharacters that SIMILAR TO does not have taken literally.
std::string similar_to_regex(std::string_view pattern) {
    std::string out = "^(?:";
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char ch = pattern[i];
        if (ch == '\\' && i + 1 < pattern.size()) {
            out += '\\';
            out += pattern[++i];
        } else if (ch == '%') {
            out += ".*";
        } else if (ch == '_') {
            out += '.';
        } else if (ch == '.' || ch == '^' || ch == '$') {
            out += '\\';
            out += ch;
        } else {
            out += ch;
        }
    }
    return out + ")$";
}

}  // namespace

// value [NOT] SIMILAR TO pattern: a match of the whole value, read as the regular expression
// the pattern means.
NodePtr compile_similar(Compiler& c, const Subject& s) {
    const auto pos = s.top.find(s.upper, " SIMILAR TO ");
    if (!pos) return nullptr;
    std::string_view left = trim(s.text.substr(0, *pos));
    const std::string_view right = trim(s.text.substr(*pos + 12));
    const bool negated = left.size() > 4 && iequals_ascii(left.substr(left.size() - 4), " NOT");
    if (negated) left = trim(left.substr(0, left.size() - 4));
    if (left.empty() || right.empty()) return nullptr;
    auto node = std::make_shared<Node>();
    node->kind = NodeKind::RegexMatch;
    node->negated = negated;
    node->boolean = true;
    NodePtr pattern = c.compile(right, s.depth + 1);
    if (pattern->kind != NodeKind::Const) return make_error("SIMILAR TO takes a literal pattern");
    if (is_null_text(pattern->text) || is_error_text(pattern->text)) {
        node->kids = {c.compile(left, s.depth + 1), pattern};
        return node;
    }
    auto regex = Regex::compile(similar_to_regex(pattern->text), false);
    if (!regex) return make_error(regex.error());
    node->kids = {c.compile(left, s.depth + 1), pattern};
    node->regex = std::make_shared<const Regex>(std::move(*regex));
    return node;
}

std::string eval_regex_match(const Node& n, const EvalEnv& env) {
    const std::string value = eval_node(*n.kids[0], env);
    if (is_error_text(value)) return value;
    if (is_null_text(value)) return null_text();
    bool matched = false;
    if (n.regex) {
        matched = n.regex->search(value);
    } else {
        const std::string pattern = eval_node(*n.kids[1], env);
        if (is_error_text(pattern)) return pattern;
        if (is_null_text(pattern)) return null_text();
        auto regex = Regex::compile(pattern, n.fold);
        if (!regex) return make_error_text(regex.error());
        matched = regex->search(value);
    }
    return matched != n.negated ? "true" : "false";
}

}  // namespace kivdb::expr
