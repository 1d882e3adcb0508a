// The bitwise AND operator a & b of two integers (catalog queries test option bits with it:
// indoption & 1), a call of its own operator row over the two compiled operands.
#include <optional>
#include <string>

#include "core/number_text.h"
#include "core/text_util.h"
#include "expr/compiler.h"
#include "expr/functions/function_table.h"
#include "expr/value_text.h"

namespace kivdb::expr {

namespace {

std::string bitwise_and(const CallArgs& args) {
    const std::string a = args.value(0);
    const std::string b = args.value(1);
    const std::optional<std::int64_t> x = parse_int64_literal(trim(a));
    const std::optional<std::int64_t> y = parse_int64_literal(trim(b));
    if (!x || !y) return make_error_text("operator does not exist: " + a + " & " + b);
    return std::to_string(*x & *y);
}

constexpr FunctionDef kBitwiseAnd = {"&", 2, 2, kFnStrict, FunctionForm::Call, &bitwise_and};

// The last top-level "&" standing alone: "&&" (array overlap), "?&" (jsonb keys) and "&<",
// "&>" are other operators.
std::optional<std::size_t> lone_ampersand(const Subject& s) {
    std::optional<std::size_t> found;
    for (auto p = s.top.find(s.text, "&"); p; p = s.top.find(s.text, "&", *p + 1)) {
        const std::size_t at = *p;
        const bool joined =
            (at > 0 && (s.text[at - 1] == '&' || s.text[at - 1] == '?')) ||
            (at + 1 < s.text.size() &&
             (s.text[at + 1] == '&' || s.text[at + 1] == '<' || s.text[at + 1] == '>'));
        if (!joined) found = at;
    }
    return found;
}

}  // namespace

// Binds like PostgreSQL's other operators: looser than arithmetic, tighter than comparisons,
// left to right (the last one splits).
NodePtr compile_bitwise_and(Compiler& c, const Subject& s) {
    const std::optional<std::size_t> at = lone_ampersand(s);
    if (!at) return nullptr;
    const std::string_view left = trim(s.text.substr(0, *at));
    const std::string_view right = trim(s.text.substr(*at + 1));
    if (left.empty() || right.empty()) return nullptr;
    auto node = std::make_shared<Node>();
    node->kind = NodeKind::Call;
    node->fn = &kBitwiseAnd;
    node->text = std::string(s.text);
    node->texts = {std::string(left), std::string(right)};
    node->kids = {c.compile(left, s.depth + 1), c.compile(right, s.depth + 1)};
    return node;
}

}  // namespace kivdb::expr
