// The text-match conditions MATCH(column) AGAINST('words') and CONTAINS(column, 'words'): the
// column and the search words are read once here; each row then only tests its value.
#include "core/quoting.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "expr/compiler.h"
#include "expr/eval_internal.h"
#include "expr/fulltext_match.h"

namespace kivdb::expr {

namespace {

// The search text: trimmed, then a single-quoted literal read (doubled quotes inside it
// undoubled), else enclosing double quotes removed.
std::string search_text(std::string_view written) {
    written = trim(written);
    if (written.size() >= 2 && written.front() == '\'' && written.back() == '\'') {
        return unquote_literal(written);
    }
    if (written.size() >= 2 && written.front() == '"' && written.back() == '"') {
        written = written.substr(1, written.size() - 2);
    }
    return std::string(written);
}

// The inside of "NAME(...)" when `text` starts with the upper-cased `name` and "(" and the
// parenthesis closes at the end of `text`.
std::optional<std::string_view> call_inside(std::string_view text, std::string_view upper,
                                            std::string_view name) {
    if (!upper.starts_with(name)) return std::nullopt;
    const std::string_view call = text.substr(name.size() - 1);
    if (!is_enclosed_in_parens(call)) return std::nullopt;
    return call.substr(1, call.size() - 2);
}

NodePtr match_node(const Compiler& c, std::string_view column, std::string_view search) {
    auto node = std::make_shared<Node>();
    node->kind = NodeKind::FullTextMatch;
    node->boolean = true;
    node->texts = fulltext_words(search_text(search));
    std::string_view name = trim(column);
    if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos) {
        name = name.substr(dot + 1);
    }
    // A column the table does not have matches no row.
    if (const auto index = find_column_index(c.table(), unquote_name(name))) {
        auto read = std::make_shared<Node>();
        read->kind = NodeKind::Column;
        read->index = *index;
        node->kids.push_back(std::move(read));
    }
    return node;
}

}  // namespace

NodePtr compile_fulltext(Compiler& c, const Subject& s) {
    if (s.upper.starts_with("MATCH(") || s.upper.starts_with("MATCH (")) {
        const std::size_t open = s.text.find('(');
        const std::size_t close = s.text.find(')', open);
        if (close == std::string_view::npos) return nullptr;
        const std::string_view rest = trim(s.text.substr(close + 1));
        const auto against = call_inside(rest, to_upper_ascii(rest), "AGAINST(");
        if (!against) return nullptr;
        return match_node(c, s.text.substr(open + 1, close - open - 1), *against);
    }
    const auto inside = call_inside(s.text, s.upper, "CONTAINS(");
    if (!inside) return nullptr;
    const std::vector<std::string_view> parts = split_top_level_commas(*inside);
    if (parts.size() != 2) return nullptr;
    return match_node(c, parts[0], parts[1]);
}

std::string eval_fulltext_match(const Node& n, const EvalEnv& env) {
    if (n.kids.empty() || n.kids[0]->index >= env.row.size()) return "f";
    const Value& value = env.row[n.kids[0]->index];
    if (value.is_null) return "f";
    return fulltext_text_matches(n.texts, value.text) ? "t" : "f";
}

}  // namespace kivdb::expr
