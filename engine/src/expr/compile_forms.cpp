// Recognisers of the keyword forms: CASE, CAST(... AS type), the JSON operators and "@@".
#include <algorithm>

#include "core/scanners.h"
#include "core/text_util.h"
#include "expr/compiler.h"
#include "expr/eval_internal.h"
#include "expr/value_text.h"

namespace kivdb::expr {
namespace {

// Turns the text of a CASE, a CAST, a JSON or array operator or a " @@ " search into an expression
// node. Each recogniser takes a Subject and returns nullptr when the text is not its form, so that
// another reading can be tried. Keywords are looked up in an upper-cased copy and the operands cut
// from the original text at the same offsets, which keeps the case of quoted literals. Operands go
// back through Compiler::compile one level deeper, so nested forms are recognised by the same
// functions.
bool is_text_like(ValueType t) {
    return t == ValueType::Text || t == ValueType::Varchar || t == ValueType::Char ||
           t == ValueType::Uuid || is_json_type(t) || t == ValueType::Bytea;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The next top-level occurrence of a keyword standing as a word between blanks (or the ends).
std::optional<std::size_t> find_word(const TopLevelMap& top, std::string_view upper,
                                     std::string_view word, std::size_t from) {
    // A hit inside a longer word, such as WHEN in WHENEVER, is skipped and the search resumes one
    // character on. `upper` must have the length of the text `top` was built from, since offsets
    // pass between them.
    for (auto pos = top.find(upper, word, from); pos; pos = top.find(upper, word, *pos + 1)) {
        const bool starts = *pos == 0 || is_blank(upper[*pos - 1]);
        const std::size_t end = *pos + word.size();
        const bool ends = end == upper.size() || is_blank(upper[end]);
        if (starts && ends) return pos;
    }
    return std::nullopt;
}

// The body of a CASE in three forms that share offsets. `inner` is a view, so the source text must
// outlive this object.
struct CaseText {
    std::string_view inner;
    std::string upper;
    TopLevelMap top;
    explicit CaseText(std::string_view text)
        : inner(text), upper(to_upper_ascii(text)), top(text) {}
};

// Appends the (test, result) pairs found from `from`, then the ELSE branch when there is one.
void compile_branches(Compiler& c, const CaseText& ct, std::size_t from, int depth, Node& node) {
    std::size_t pos = from;
    while (true) {
        const auto when = find_word(ct.top, ct.upper, "WHEN", pos);
        if (!when) break;
        const auto then = find_word(ct.top, ct.upper, "THEN", *when + 4);
        if (!then) break;
        const std::size_t branch = *then + 4;
        auto end = find_word(ct.top, ct.upper, "WHEN", branch);
        const auto else_pos = find_word(ct.top, ct.upper, "ELSE", branch);
        // The nearer of the next WHEN and ELSE ends the result. In "WHEN a THEN 1 WHEN b THEN 2",
        // the first THEN is at 7 and the next WHEN at 14, so the test is " a " and the result " 1
        // ".
        if (else_pos && (!end || *else_pos < *end)) end = else_pos;
        const std::size_t stop = end ? *end : ct.inner.size();
        node.kids.push_back(c.compile(ct.inner.substr(*when + 4, *then - *when - 4), depth));
        node.kids.push_back(c.compile(ct.inner.substr(branch, stop - branch), depth));
        pos = stop;
    }
    if (const auto else_pos = find_word(ct.top, ct.upper, "ELSE", pos)) {
        node.kids.push_back(c.compile(ct.inner.substr(*else_pos + 4), depth));
        // Marks the last kid as the ELSE value; result_positions relies on this to tell it from
        // the pairs.
        node.sub = 1;
    }
}

// A row uses either `kind` or `function`: rows of kind Call name a function, and the extraction
// rows leave the name empty.
struct JsonOperator {
    std::string_view symbol;
    NodeKind kind;              // the node of an extraction operator
    std::string_view function;  // the function a containment or existence test calls
};

// Longer symbols first, so that "->>" is not read as "->".
constexpr JsonOperator kJsonOperators[] = {
    {"#>>", NodeKind::JsonPathText, {}},        {"#>", NodeKind::JsonPath, {}},
    {"->>", NodeKind::JsonMemberText, {}},      {"->", NodeKind::JsonArrow, {}},
    {"@>", NodeKind::Call, "JSONB_CONTAINS"},   {"<@", NodeKind::Call, "JSONB_CONTAINED"},
    {"?|", NodeKind::Call, "JSONB_EXISTS_ANY"}, {"?&", NodeKind::Call, "JSONB_EXISTS_ALL"},
    {"?", NodeKind::Call, "JSONB_EXISTS"},      {"&&", NodeKind::Call, "ARRAYOVERLAP"},
};

// @> and <@ between arrays test array containment; the JSON functions take everything else.
std::string_view containment_function(Compiler& c, const JsonOperator& op, std::string_view left,
                                      std::string_view right, int depth) {
    if (op.symbol != "@>" && op.symbol != "<@") return op.function;
    const EvalEnv env{{}, &c.table(), nullptr};
    // One array side is enough, as the other may be a plain quoted literal. These nodes serve only
    // this test; compile_json compiles the operands again within the call it builds.
    const bool arrays =
        yields_array(*c.compile(left, depth), env) || yields_array(*c.compile(right, depth), env);
    if (!arrays) return op.function;
    return op.symbol == "@>" ? "ARRAYCONTAINS" : "ARRAYCONTAINED";
}

// The JSON operator that starts at `i`; the vector distances "<->", "<#>" and "<@>" are none.
const JsonOperator* json_operator_at(std::string_view text, std::size_t i) {
    const char prev = i > 0 ? text[i - 1] : '\0';
    for (const JsonOperator& op : kJsonOperators) {
        if (!text.substr(i).starts_with(op.symbol)) continue;
        const char first = op.symbol.front();
        // In a <-> b the text at '-' also starts with "->", and only the '<' before it tells the
        // distance from an extraction.
        if (prev == '<' && (first == '-' || first == '#' || first == '@')) return nullptr;
        return &op;
    }
    return nullptr;
}

// Digits with at most a leading minus, of any length. A quoted '0' fails on its quote, so it
// counts as a key.
bool is_integer_literal(std::string_view text) {
    if (text.starts_with('-')) text.remove_prefix(1);
    return !text.empty() && std::all_of(text.begin(), text.end(), is_ascii_digit);
}

}  // namespace

NodePtr compile_case(Compiler& c, const Subject& s) {
    if (!s.upper.starts_with("CASE ")) return nullptr;
    // Only a CASE whose END closes the whole text; CASE ... END + 1 is arithmetic over it.
    for (std::size_t i = 4; i < s.text.size(); ++i) {
        // Everything up to the matching END lies below top level, so a top-level position here
        // means that more text follows the END.
        if (s.top.at_top(i)) return nullptr;
    }
    if (!s.upper.ends_with("END") || s.text.size() < 8) {
        return make_error("syntax error at end of CASE expression");
    }
    // Seven is CASE plus END; the length check above keeps the count positive, as "CASE END"
    // leaves one blank. The new map puts this CASE's own WHENs at top level while those of a
    // nested CASE stay hidden.
    const CaseText ct(trim(s.text.substr(4, s.text.size() - 7)));
    auto node = std::make_shared<Node>();
    const bool searched = ct.upper.starts_with("WHEN ") || ct.upper.starts_with("WHEN\t");
    const auto first_when = searched ? std::nullopt : find_word(ct.top, ct.upper, "WHEN", 1);
    if (first_when && !trim(ct.inner.substr(0, *first_when)).empty()) {
        node->kind = NodeKind::CaseSimple;
        // The compared operand is kid 0, which moves the results to kids 2, 4 and so on; in a
        // searched CASE they are kids 1, 3 and so on. result_positions counts on both layouts.
        node->kids.push_back(c.compile(ct.inner.substr(0, *first_when), s.depth + 1));
        compile_branches(c, ct, *first_when, s.depth + 1, *node);
    } else {
        node->kind = NodeKind::CaseSearched;
        compile_branches(c, ct, 0, s.depth + 1, *node);
    }
    return node;
}

NodePtr compile_cast_as(Compiler& c, const Subject& s) {
    if (!s.upper.starts_with("CAST")) return nullptr;
    const std::size_t open = s.upper.find_first_not_of(" \t", 4);
    if (open == std::string::npos || s.upper[open] != '(') return nullptr;
    const auto close = find_matching_paren_from(s.text, open);
    // The parenthesis must close on the last character, so CAST(a AS INTEGER) + 1 is not taken as
    // a cast.
    if (!close || *close != s.text.size() - 1) return nullptr;
    const std::string_view arg = s.text.substr(open + 1, s.text.size() - open - 2);
    if (trim(arg).empty()) return make_error("syntax error at or near \")\"");
    const std::string upper_arg = to_upper_ascii(arg);
    const TopLevelMap top(arg);
    // An AS within a nested CAST lies inside parentheses and is not found here.
    const auto as = top.find(upper_arg, " AS ");
    if (!as) return c.compile(arg, s.depth + 1);
    const std::string type = cast_type_name(arg.substr(*as + 4));
    // The two reference casts get the operand as text and come first; the ordinary cast is built
    // only when both decline.
    if (NodePtr reference = compile_reference_cast(c, type, arg.substr(0, *as), s.depth)) {
        return reference;
    }
    if (NodePtr oid = compile_reference_oid_cast(c, type, arg.substr(0, *as), s.depth)) return oid;
    auto node = std::make_shared<Node>();
    node->kind = NodeKind::CastAs;
    node->text = type;
    // On a cast node `index` holds this length, not a column position as on a Column node.
    node->index = bounded_text_length(type);
    // The flag keeps the node out of the number checks in numeric_comparison_type and
    // string_meets_number.
    node->boolean = node->text == "BOOL" || node->text == "BOOLEAN";
    NodePtr operand = compile_cast_operand(c, arg.substr(0, *as), type, s.depth);
    // A text operand must spell an integer exactly; a numeric one is rounded, as in SQL.
    const bool text_literal = trim(arg.substr(0, *as)).starts_with('\'');
    // The kind is tested first because `index` is a column position only on a Column node.
    const bool text_column = operand->kind == NodeKind::Column &&
                             is_text_like(c.table().columns[operand->index].value_type);
    // CAST('1.5' AS INTEGER) gets 1 and CAST(1.5 AS INTEGER) gets 0.
    node->sub = (text_literal || text_column) ? 1 : 0;
    node->kids.push_back(std::move(operand));
    return node;
}

// The JSON operators share one precedence and group from the left, so the last one at top
// level splits the text; a "||" after it is the looser concatenation's to split first.
NodePtr compile_json(Compiler& c, const Subject& s) {
    // Scanning from the right makes a -> 'b' ->> 'c' split at "->>", with a -> 'b' compiled as its
    // left side. Position 0 is left out, since an operator there has no left operand.
    for (std::size_t i = s.text.size(); i-- > 1;) {
        if (!s.top.at_top(i)) continue;
        if (s.text.substr(i).starts_with("||")) return nullptr;
        const JsonOperator* op = json_operator_at(s.text, i);
        if (op == nullptr) continue;
        const std::string_view left = trim(s.text.substr(0, i));
        const std::string_view right = trim(s.text.substr(i + op->symbol.size()));
        if (left.empty() || right.empty()) return nullptr;
        if (op->kind == NodeKind::Call) {
            // The operator is rewritten as call text, so a && b becomes ARRAYOVERLAP(a, b) and
            // compiles like a written call. The string is a temporary, so nothing compiled from it
            // may keep a view into it.
            const std::string_view function =
                containment_function(c, *op, left, right, s.depth + 1);
            return c.compile(
                std::string(function) + "(" + std::string(left) + ", " + std::string(right) + ")",
                s.depth + 1);
        }
        auto node = std::make_shared<Node>();
        node->kind = op->kind;
        node->kids = {c.compile(left, s.depth + 1), c.compile(right, s.depth + 1)};
        // data -> 0 is marked as an index and data -> '0' as a key.
        node->sub = static_cast<std::uint8_t>(is_integer_literal(right) ? JsonOperand::Index
                                                                        : JsonOperand::Key);
        return node;
    }
    return nullptr;
}

NodePtr compile_text_search(Compiler& c, const Subject& s) {
    const auto pos = s.top.find(s.text, " @@ ");
    if (!pos) return nullptr;
    const std::string_view doc = trim(s.text.substr(0, *pos));
    const std::string_view query = trim(s.text.substr(*pos + 4));
    auto node = std::make_shared<Node>();
    node->kind = NodeKind::TextSearch;
    node->kids = {c.compile(doc, s.depth + 1), c.compile(query, s.depth + 1)};
    // Phrase search reads the document's words again from TO_TSVECTOR's text argument.
    const std::string doc_upper = to_upper_ascii(doc);
    // "TO_TSVECTOR(" has 12 characters; a longer text is required so that size() - 13, which also
    // drops the closing parenthesis, cannot wrap around.
    if (doc_upper.starts_with("TO_TSVECTOR(") && doc.size() > 12) {
        const auto pieces = split_top_level_commas(doc.substr(12, doc.size() - 13));
        // With two arguments the words are the second, as in to_tsvector('english', body); with
        // one they are that argument. The third kid is optional, so readers must check the number
        // of kids.
        const std::string_view words = pieces.size() >= 2 ? pieces[1] : pieces[0];
        if (!trim(words).empty()) node->kids.push_back(c.compile(words, s.depth + 1));
    }
    return node;
}

}  // namespace kivdb::expr
