// The public face of the expression evaluator: compile, cache and evaluate.
#include "expr/eval_expr.h"

#include <unordered_set>
#include <vector>

#include "core/quoting.h"
#include "core/text_util.h"
#include "expr/compiler.h"
#include "expr/datetime_core.h"
#include "expr/functions/function_table.h"
#include "expr/functions/stored_routine_call.h"
#include "expr/value_text.h"

namespace kivdb {

// A default-constructed object has no tree and evaluates to NULL, so `holds` is false for it.
std::string CompiledExpr::eval(std::span<const Value> row, const TableDef& table,
                               Engine* engine) const {
    if (!root_) return null_text();
    const expr::EvalEnv env{row, &table, engine};
    return presented_value_text(expr::eval_node(*root_, env));
}

// Evaluates without an engine, so a condition calling a function that needs engine state gets an
// error text, which does not count as true.
bool CompiledExpr::holds(std::span<const Value> row, const TableDef& table) const {
    return truth_of(eval(row, table)) == Truth::True;
}

namespace {

// The first of the tree's nodes (each shared node visited once) for which `stop` holds; null
// when there is none.
template <class Stop>
const expr::Node* find_node(const expr::Node* root, Stop stop) {
    // An explicit stack replaces recursion. Kids are pushed in order and popped from the back, so
    // after a node its last kid is visited first: with errors in both operands of a sum, the right
    // one is found first.
    if (root == nullptr) return nullptr;
    std::vector<const expr::Node*> pending{root};
    std::unordered_set<const expr::Node*> seen;
    while (!pending.empty()) {
        const expr::Node* node = pending.back();
        pending.pop_back();
        if (!seen.insert(node).second) continue;
        if (stop(*node)) return node;
        for (const auto& kid : node->kids) {
            if (kid) pending.push_back(kid.get());
        }
    }
    return nullptr;
}

// The first non-empty answer of `error_at` over the tree's nodes.
template <class ErrorAt>
std::string first_node_error(const expr::Node* root, ErrorAt error_at) {
    // The node found is ignored because the answer travels through the captured `error`. If no
    // node stops the walk, the last assignment left it empty.
    std::string error;
    find_node(root, [&](const expr::Node& node) {
        error = error_at(node);
        return !error.empty();
    });
    return error;
}

// Whether a call reads no more of the row than its compiled arguments do: functions given
// their arguments' texts evaluate those texts against the whole row, and the forms without
// parentheses may read any of it.
bool call_reads_only_arguments(const expr::Node& node) {
    // An unresolved function counts as reading the whole row, the cautious answer.
    if (node.fn == nullptr) return false;
    if (node.fn->form != FunctionForm::Call || (node.fn->flags & kFnRawArgs) != 0) return false;
    // An argument text without a compiled kid would hide its columns from the tree walk, so
    // unequal counts also mean the whole row.
    return node.kids.size() == node.texts.size();
}

}  // namespace

CellSet CompiledExpr::cells_read() const {
    CellSet cells = CellSet::none();
    // The predicate collects column indexes as a side effect while it looks for a call that reads
    // the row by itself. Such a call ends the walk early and leaves `cells` partial, so the set is
    // then dropped for a default `CellSet`, which stands for every cell.
    const expr::Node* reads_row = find_node(root_.get(), [&](const expr::Node& node) {
        if (node.kind == expr::NodeKind::Column) cells.add(node.index);
        return node.kind == expr::NodeKind::Call && !call_reads_only_arguments(node);
    });
    return reads_row == nullptr ? cells : CellSet{};
}

std::string CompiledExpr::unknown_call_error(const Engine& engine) const {
    const std::string call = unknown_call(engine);
    return call.empty() ? call : unknown_routine_error(&engine, call);
}

std::string CompiledExpr::unknown_call(const Engine& engine) const {
    return first_node_error(root_.get(), [&](const expr::Node& node) -> std::string {
        // Calls to stored routines share one definition object, so comparing addresses picks them
        // out, and the node's text says which routine is meant.
        if (node.kind != expr::NodeKind::Call || node.fn != &stored_routine_call_def()) return {};
        return unknown_routine_error(&engine, node.text).empty() ? std::string() : node.text;
    });
}

std::string CompiledExpr::compile_error() const {
    return first_node_error(root_.get(), [](const expr::Node& node) -> std::string {
        // A compile failure is kept in the tree as a constant holding the error text, so finding
        // one needs no row.
        if (node.kind == expr::NodeKind::Const && node.text.starts_with(kErrorMarker)) {
            return node.text;
        }
        return {};
    });
}

CompiledExpr compile_expr(std::string_view text, const TableDef& table) {
    expr::Compiler compiler(table);
    CompiledExpr out;
    out.root_ = compiler.compile(text);
    return out;
}

const CompiledExpr& ExprCache::get(std::string_view text) {
    std::string key(text);
    auto it = entries_.find(key);
    if (it == entries_.end()) {
        // `key` is moved away here, so the compilation reads `text`, which still views the
        // caller's characters.
        it = entries_.emplace(std::move(key), compile_expr(text, table_)).first;
    }
    // Later insertions may rehash the map but do not move its elements, so the reference lasts as
    // long as the cache.
    return it->second;
}

std::string eval_expr(std::string_view text, std::span<const Value> row, const TableDef& table,
                      Engine* engine) {
    return compile_expr(text, table).eval(row, table, engine);
}

std::string eval_text_arg(std::string_view text, std::span<const Value> row,
                          const TableDef& table) {
    return eval_expr(trim(text), row, table);
}

bool eval_comparison(std::string_view text, std::span<const Value> row, const TableDef& table) {
    return compile_expr(text, table).holds(row, table);
}

bool eval_truth(std::string_view text, std::span<const Value> row, const TableDef& table) {
    return eval_comparison(text, row, table);
}

bool is_expression_text(std::string_view text) {
    const std::string_view t = trim(text);
    const std::string u = to_upper_ascii(t);
    if (u == "NULL" || u == "TRUE" || u == "FALSE" || u == "DEFAULT") return false;
    if (parse_float_literal(t)) return false;
    // This must precede the `::` search, which ignores quotes: 'a::b' is a plain literal.
    if (read_quoted_literal(t)) return false;
    if (t.find("::") != std::string_view::npos) return true;
    bool quoted = false;
    int depth = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        // A doubled quote inside a literal flips the flag twice and leaves it unchanged, as in
        // 'it''s'.
        if (c == '\'') {
            quoted = !quoted;
            continue;
        }
        if (quoted) continue;
        if (c == '(') ++depth;
        if (c == ')') --depth;
        // Operators inside parentheses are skipped, so f(a+b) is recognised by the name check
        // after the loop instead.
        if (depth != 0) continue;
        if (c == '|' && i + 1 < t.size() && t[i + 1] == '|') return true;
        // The position test keeps a lone * from counting as a multiplication.
        if (i > 0 && (c == '*' || c == '+' || c == '/')) return true;
        if (i > 0 && c == '-' && t[i - 1] != ' ' && t[i - 1] != '(' && t[i - 1] != ',') {
            return true;
        }
        // Upper-casing ASCII keeps the length, so offset `i` means the same place in `u` and `t`.
        const std::string_view rest = std::string_view(u).substr(i);
        if (rest.starts_with("CASE ") || rest.starts_with("COALESCE(") ||
            rest.starts_with("NULLIF(") || rest.starts_with("CAST(")) {
            return true;
        }
    }
    const std::size_t open = t.find('(');
    if (open == std::string_view::npos) return false;
    const std::string_view name = trim(t.substr(0, open));
    if (name.empty()) return false;
    for (const char c : name) {
        // Bytes from 0x80 up admit UTF-8 names; the cast is needed because `char` may be signed.
        const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                        (c >= 'a' && c <= 'z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
        if (!ok) return false;
    }
    const std::string upper_name = to_upper_ascii(name);
    // A bare nextval('s') is answered false, while nextval('s')+1 has already returned true at its
    // plus sign.
    return upper_name != "NEXTVAL" && upper_name != "CURRVAL" && upper_name != "SETVAL" &&
           upper_name != "LASTVAL";
}

}  // namespace kivdb
