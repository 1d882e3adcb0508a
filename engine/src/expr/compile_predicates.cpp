// Recognisers of the boolean operators and predicates: OR, AND, NOT, IS, BETWEEN, IN, LIKE and
// the comparisons. They are tried before every other form, loosest-binding first, so that
// a OR b AND c reads as a OR (b AND c) and LENGTH(x) + 1 > 3 compares the whole sum.
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "core/scanners.h"
#include "core/text_util.h"
#include "expr/compiler.h"

namespace kivdb::expr {
namespace {

// Both sides are trimmed views into the subject's text, not copies, so they hold no longer than
// that text does. compile_like also relies on this when it turns a side's pointer back into an
// offset.
struct Split {
    std::string_view left;
    std::string_view right;
};

// The position often comes from a search of s.upper but cuts s.text, which works because ASCII
// upper-casing keeps every byte in its place. For "a OR b", position 1 and length 4 give "a" and
// "b".
Split split_at(const Subject& s, std::size_t pos, std::size_t keyword_length) {
    return {trim(s.text.substr(0, pos)), trim(s.text.substr(pos + keyword_length))};
}

// Compiles both sides one level deeper, so that Compiler::compile can stop runaway nesting with an
// error node. The node is marked boolean, which lets it stand as an operand of AND, OR and NOT
// without being refused by the type check.
NodePtr binary(Compiler& c, const Subject& s, NodeKind kind, const Split& parts) {
    return make_node(
        kind, {c.compile(parts.left, s.depth + 1), c.compile(parts.right, s.depth + 1)}, true);
}

// A comparison operator token at `i`, or 0 when the bytes there are not one. Arrows and the
// JSON, vector and containment operators that contain "<", ">" or "=" are not comparisons.
std::size_t comparison_token(std::string_view t, std::size_t i, CompareOp& op) {
    // The neighbouring bytes tell a comparison from a longer symbol that contains it; a missing
    // neighbour reads as '\0', which matches none of the tests. op is written only when the result
    // is not 0.
    const char ch = t[i];
    const char prev = i > 0 ? t[i - 1] : '\0';
    const char next = i + 1 < t.size() ? t[i + 1] : '\0';
    const char next2 = i + 2 < t.size() ? t[i + 2] : '\0';
    switch (ch) {
        case '>':
            if (prev == '~' || next == '~') return 0;
            // These are the tails of ->, ->>, #>, @> and <=>. In ->> the first > is refused for
            // the - before it and the second for the > before it.
            if (prev == '-' || prev == '#' || prev == '@' || prev == '>' || prev == '=') return 0;
            if (next == '=') {
                op = CompareOp::Ge;
                return 2;
            }
            op = CompareOp::Gt;
            return 1;
        case '<':
            // The starts of <->, <#> and <@, which later steps of the chain read.
            if (next == '-' || next == '#' || next == '@') return 0;
            if (prev == '~' || next == '~') return 0;  // ~<~, ~<=~: compared byte by byte
            // The vector distance <=> has to be ruled out before <=, or a <=> b would split into a
            // and "> b".
            if (next == '=' && next2 == '>') return 0;
            if (next == '=') {
                op = CompareOp::Le;
                return 2;
            }
            if (next == '>') {
                op = CompareOp::Ne;
                return 2;
            }
            op = CompareOp::Lt;
            return 1;
        case '!':
            if (next == '=') {
                op = CompareOp::Ne;
                return 2;
            }
            return 0;
        case '=':
            // Reached when the scan has refused the byte before, as in <=> or ~>=~: the = is then
            // the middle of that symbol and no equality. An => is not one either.
            if (prev == '<' || prev == '>' || prev == '!' || next == '>') return 0;
            op = CompareOp::Eq;
            return 1;
        default:
            return 0;
    }
}

// The elements of `text` when it is one one-dimensional ARRAY[...] constructor: the "[" after
// ARRAY closes at the last byte and no element is itself a [...] row. Nothing otherwise
// (ARRAY[1] || ARRAY[2], ARRAY[[1, 2], [3, 4]]), and the whole is then evaluated as an array.
std::optional<std::vector<std::string_view>> constructor_elements(std::string_view text) {
    // The scan starts on the opening bracket itself, which brings depth to 1, so depth returns to
    // 0 exactly where that bracket closes.
    constexpr std::size_t kOpen = 5;  // after "ARRAY"
    if (!istarts_with_ascii(text, "ARRAY[")) return std::nullopt;
    int depth = 0;
    bool quoted = false;
    for (std::size_t i = kOpen; i < text.size(); ++i) {
        // Brackets inside a quoted element do not count. A doubled quote flips the flag twice and
        // so leaves the scan inside the literal.
        if (text[i] == '\'') quoted = !quoted;
        if (quoted) continue;
        if (text[i] == '[') ++depth;
        // In ARRAY[1] || ARRAY[2] the first bracket closes at index 7 of 20 bytes, so the text is
        // more than one constructor.
        if (text[i] == ']' && --depth == 0 && i + 1 != text.size()) return std::nullopt;
    }
    if (depth != 0) return std::nullopt;
    // Depth 0 here means the last byte is the closing bracket, so cutting it off is sound:
    // ARRAY[1, 2] has 11 bytes, and the 4 from index 6 are "1, 2".
    std::vector<std::string_view> items =
        split_top_level_commas(text.substr(kOpen + 1, text.size() - kOpen - 2));
    for (const std::string_view item : items) {
        if (trim(item).starts_with('[')) return std::nullopt;
    }
    return items;
}

// "op ANY (array)", "op SOME (array)" or "op ALL (array)" on the right of a comparison.
NodePtr quantified(Compiler& c, const Subject& s, const Split& parts, CompareOp op) {
    // Only the start of the word is tested here; the parenthesis check below settles the rest. In
    // x = allowed, "ALL" matches but "owed" is not parenthesised, so nullptr comes back and the
    // caller builds a plain comparison.
    const std::string upper = to_upper_ascii(parts.right);
    bool all = false;
    std::size_t word = 0;
    if (upper.starts_with("ANY")) {
        word = 3;
    } else if (upper.starts_with("SOME")) {
        word = 4;
    } else if (upper.starts_with("ALL")) {
        word = 3;
        all = true;
    } else {
        return nullptr;
    }
    const std::string_view rest = trim(parts.right.substr(word));
    if (!is_enclosed_in_parens(rest)) return nullptr;
    const std::string_view inner = trim(rest.substr(1, rest.size() - 2));
    auto node = std::make_shared<Node>();
    node->kind = NodeKind::Quantified;
    node->sub = static_cast<std::uint8_t>(op);
    // For this kind of node, negated tells ALL from ANY and SOME; it does not invert the result.
    node->negated = all;
    node->boolean = true;
    node->kids.push_back(c.compile(parts.left, s.depth + 1));
    if (const auto items = constructor_elements(inner)) {
        // fold says that the kids after the first are the single elements rather than one array
        // value. Compiler::typed checks the literals against the left operand only in that case,
        // so the flag and the layout of the kids must change together.
        node->fold = true;
        for (const auto item : *items) node->kids.push_back(c.compile(item, s.depth + 1));
    } else {
        node->kids.push_back(c.compile(inner, s.depth + 1));
    }
    return node;
}

}  // namespace

// Finds the first top-level AND that joins two conditions, passing over the one that belongs to
// each BETWEEN. In "x BETWEEN 1 AND 5 AND y" the BETWEEN at 1 moves the search to 10, the AND at
// 11 is taken as its own, and the AND at 17 is returned. NOT BETWEEN is covered too, since it
// contains the same keyword.
std::optional<std::size_t> find_logical_and(const Subject& s) {
    bool between_open = false;
    std::size_t from = 0;
    while (true) {
        const auto and_pos = s.top.find(s.upper, " AND ", from);
        if (!and_pos) return std::nullopt;
        const auto between_pos = s.top.find(s.upper, " BETWEEN ", from);
        if (between_pos && *between_pos < *and_pos) {
            between_open = true;
            from = *between_pos + 9;
            continue;
        }
        if (between_open) {
            between_open = false;
            from = *and_pos + 5;
            continue;
        }
        return and_pos;
    }
}

// Splits at the first OR and leaves the others to the right side, so a OR b OR c becomes a OR (b
// OR c).
NodePtr compile_or(Compiler& c, const Subject& s) {
    const auto pos = s.top.find(s.upper, " OR ");
    return pos ? binary(c, s, NodeKind::Or, split_at(s, *pos, 4)) : nullptr;
}

// The chain tries this after compile_or, so no top-level OR is left in the text. It must run
// before compile_between, which takes the AND it finds as the separator of its bounds.
NodePtr compile_and(Compiler& c, const Subject& s) {
    const auto pos = find_logical_and(s);
    return pos ? binary(c, s, NodeKind::And, split_at(s, *pos, 5)) : nullptr;
}

// Coming after OR and AND but before the predicates, NOT a = b AND c reads as (NOT (a = b)) AND c.
NodePtr compile_not(Compiler& c, const Subject& s) {
    if (!s.upper.starts_with("NOT ")) return nullptr;
    return make_node(NodeKind::Not, {c.compile(s.text.substr(4), s.depth + 1)}, true);
}

NodePtr compile_distinct(Compiler& c, const Subject& s) {
    for (const bool negated : {true, false}) {
        const std::string_view keyword = negated ? " IS NOT DISTINCT FROM " : " IS DISTINCT FROM ";
        if (const auto pos = s.top.find(s.upper, keyword)) {
            // The flag is set on a copy of the node; the copy shares the compiled operands, so
            // nothing is compiled twice.
            auto node = std::make_shared<Node>(
                *binary(c, s, NodeKind::Distinct, split_at(s, *pos, keyword.size())));
            node->negated = negated;
            return node;
        }
    }
    return nullptr;
}

// Matches at the end of the text and takes all that precedes as the operand. As it runs before the
// comparisons, a = b IS NULL tests the result of a = b.
NodePtr compile_is_test(Compiler& c, const Subject& s) {
    static constexpr std::array<std::pair<std::string_view, IsKind>, 6> kSuffixes = {{
        {" IS NOT TRUE", IsKind::NotTrue},
        {" IS NOT FALSE", IsKind::NotFalse},
        {" IS TRUE", IsKind::True},
        {" IS FALSE", IsKind::False},
        {" IS NOT NULL", IsKind::NotNull},
        {" IS NULL", IsKind::Null},
    }};
    for (const auto& [suffix, kind] : kSuffixes) {
        if (!s.upper.ends_with(suffix)) continue;
        if (!s.top.at_top(s.text.size() - suffix.size())) continue;
        auto node = std::make_shared<Node>();
        node->kind = NodeKind::IsTest;
        node->sub = static_cast<std::uint8_t>(kind);
        node->boolean = true;
        node->kids.push_back(
            c.compile(s.text.substr(0, s.text.size() - suffix.size()), s.depth + 1));
        return node;
    }
    return nullptr;
}

NodePtr compile_between(Compiler& c, const Subject& s) {
    // The NOT form goes first because " NOT BETWEEN " contains " BETWEEN ": the other way round, x
    // NOT BETWEEN 1 AND 5 would leave "x NOT" as the tested value.
    for (const bool negated : {true, false}) {
        const std::string_view keyword = negated ? " NOT BETWEEN " : " BETWEEN ";
        const auto pos = s.top.find(s.upper, keyword);
        if (!pos) continue;
        const std::size_t rest = *pos + keyword.size();
        const std::size_t and_pos = s.upper.find(" AND ", rest);
        if (and_pos == std::string::npos) continue;
        auto node = std::make_shared<Node>();
        node->kind = NodeKind::Between;
        node->negated = negated;
        node->boolean = true;
        // The kids are the value, the lower bound and the upper bound, in that order. For "x
        // BETWEEN 1 AND 5" the bounds start at 10 and the AND is at 11, which gives x, 1 and 5.
        node->kids = {c.compile(s.text.substr(0, *pos), s.depth + 1),
                      c.compile(s.text.substr(rest, and_pos - rest), s.depth + 1),
                      c.compile(s.text.substr(and_pos + 5), s.depth + 1)};
        return node;
    }
    return nullptr;
}

NodePtr compile_in(Compiler& c, const Subject& s) {
    for (const bool negated : {true, false}) {
        const std::string_view keyword = negated ? " NOT IN (" : " IN (";
        const auto pos = s.top.find(s.upper, keyword);
        if (!pos) continue;
        // The keyword ends with the parenthesis, so one byte is given back to keep it in the list:
        // in "x IN (1, 2)" the keyword is at 1 and the list opens at 5.
        const std::size_t open = *pos + keyword.size() - 1;
        const std::string_view list = trim(s.text.substr(open));
        // The parenthesis must close at the end of the text; otherwise something follows the list
        // and the text is left to the later steps.
        if (!is_enclosed_in_parens(list)) continue;
        auto node = std::make_shared<Node>();
        node->kind = NodeKind::In;
        node->negated = negated;
        node->boolean = true;
        node->kids.push_back(c.compile(s.text.substr(0, *pos), s.depth + 1));
        const std::string_view inner = list.substr(1, list.size() - 2);
        // An empty list adds no kids, so the node then holds just the tested value. With items,
        // kid 0 is the value and the rest are the list.
        if (!trim(inner).empty()) {
            for (const auto item : split_top_level_commas(inner)) {
                node->kids.push_back(c.compile(item, s.depth + 1));
            }
        }
        return node;
    }
    return nullptr;
}

NodePtr compile_like(Compiler& c, const Subject& s) {
    struct LikeForm {
        std::string_view keyword;
        bool negated;
        bool fold;
    };
    // Each NOT form stands before its plain form, which it contains. " LIKE " does not occur in "
    // ILIKE ", so those two pairs may stand in either order.
    static constexpr std::array<LikeForm, 4> kForms = {{
        {" NOT LIKE ", true, false},
        {" LIKE ", false, false},
        {" NOT ILIKE ", true, true},
        {" ILIKE ", false, true},
    }};
    for (const auto& form : kForms) {
        const auto pos = s.top.find(s.upper, form.keyword);
        if (!pos) continue;
        Split parts = split_at(s, *pos, form.keyword.size());
        // "x LIKE p ESCAPE e": the escape character is a third operand.
        std::string_view escape;
        constexpr std::string_view kEscape = " ESCAPE ";
        if (const auto at = s.top.find(s.upper, kEscape); at && *at > *pos) {
            // The right side still includes the ESCAPE clause, so it is cut again from its own
            // offset. In "x LIKE p ESCAPE e" it starts at 7 and the clause at 8, which leaves "p"
            // as the pattern and "e" as the escape.
            const std::size_t right_from =
                static_cast<std::size_t>(parts.right.data() - s.text.data());
            escape = trim(s.text.substr(*at + kEscape.size()));
            parts.right = trim(s.text.substr(right_from, *at - right_from));
        }
        auto node = std::make_shared<Node>(*binary(c, s, NodeKind::Like, parts));
        // Without an escape operand the node has two kids, so their number tells whether one was
        // written.
        if (!escape.empty()) node->kids.push_back(c.compile(escape, s.depth + 1));
        node->negated = form.negated;
        node->fold = form.fold;
        return node;
    }
    return nullptr;
}

namespace {

// The text pattern comparisons ~<~, ~<=~, ~>=~ and ~>~: their operands compared as texts,
// byte by byte, whatever their types (fold marks the byte-wise order).
NodePtr pattern_comparison(Compiler& c, const Subject& s) {
    struct PatternOperator {
        std::string_view symbol;
        CompareOp op;
    };
    static constexpr std::array<PatternOperator, 4> kOperators = {{
        {"~<=~", CompareOp::Le},
        {"~>=~", CompareOp::Ge},
        {"~<~", CompareOp::Lt},
        {"~>~", CompareOp::Gt},
    }};
    for (std::size_t i = 0; i < s.text.size(); ++i) {
        // The scan stops at tildes alone, because all four symbols begin with one.
        if (!s.top.at_top(i) || s.text[i] != '~') continue;
        for (const PatternOperator& form : kOperators) {
            if (s.text.compare(i, form.symbol.size(), form.symbol) != 0) continue;
            const Split parts = split_at(s, i, form.symbol.size());
            if (parts.left.empty() || parts.right.empty()) return nullptr;
            auto node = std::make_shared<Node>(*binary(c, s, NodeKind::Compare, parts));
            node->sub = static_cast<std::uint8_t>(form.op);
            node->fold = true;
            return node;
        }
    }
    return nullptr;
}

}  // namespace

NodePtr compile_comparison(Compiler& c, const Subject& s) {
    // Tried first, though comparison_token also refuses a < or > beside a tilde, so neither
    // reading can split the other's symbol.
    if (NodePtr node = pattern_comparison(c, s)) return node;
    for (std::size_t i = 0; i < s.text.size(); ++i) {
        if (!s.top.at_top(i)) continue;
        CompareOp op = CompareOp::Eq;
        const std::size_t length = comparison_token(s.text, i, op);
        if (length == 0) continue;
        const Split parts = split_at(s, i, length);
        // An operator with nothing on one side is no comparison, and the later steps of the chain
        // get the text.
        if (parts.left.empty() || parts.right.empty()) return nullptr;
        // ANY, SOME and ALL must be tried before the plain comparison, which would compile "ANY
        // (...)" as an ordinary operand.
        if (NodePtr node = quantified(c, s, parts, op)) return node;
        auto node = std::make_shared<Node>(*binary(c, s, NodeKind::Compare, parts));
        node->sub = static_cast<std::uint8_t>(op);
        return node;
    }
    return nullptr;
}

}  // namespace kivdb::expr
