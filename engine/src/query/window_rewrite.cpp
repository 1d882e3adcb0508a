// Window calls cut out of a SELECT, and their inner expressions carried as hidden items.
#include "query/window_rewrite.h"

#include "query/result_typing.h"

namespace kivdb {

namespace {

// Visits every expression text inside a call, in one fixed order.
template <typename Visit>
void for_each_call_text(WindowCall& call, Visit&& visit) {
    // Rewriting and restoring both walk a call in this order, and restoring pairs texts with
    // hidden items by position alone, so a change here must serve both.
    for (auto& a : call.arguments) visit(a);
    for (auto& p : call.spec.partition) visit(p);
    for (auto& o : call.spec.order) visit(o.expression);
}

}  // namespace

Result<WindowedStatement> rewrite_window_calls(const SelectStatement& stmt) {
    WindowedStatement out;
    out.stmt = stmt;
    // Taken before hidden items are appended, so the items from this index on are the hidden ones.
    out.visible = stmt.items.size();
    // Parsed even if no call follows, so a malformed WINDOW clause fails the statement by itself.
    auto named = parse_window_clause(stmt.window);
    if (!named) return Error{named.error()};
    for (auto& item : out.stmt.items) {
        auto text = extract_window_calls(item.expression, *named, out.calls);
        if (!text) return Error{text.error()};
        if (*text == item.expression) continue;
        // The name must come from the original text, before the placeholder replaces it on the
        // next line.
        if (item.alias.empty()) item.alias = default_item_name(item.expression);
        item.expression = std::move(*text);
    }
    for (auto& key : out.stmt.order_by) {
        auto text = extract_window_calls(key.expression, *named, out.calls);
        if (!text) return Error{text.error()};
        key.expression = std::move(*text);
    }
    if (contains_window_call(stmt.where)) {
        return Error{"window functions are not allowed in WHERE"};
    }
    if (contains_window_call(stmt.having)) {
        return Error{"window functions are not allowed in HAVING"};
    }
    for (const auto& g : stmt.group_by) {
        if (contains_window_call(g)) return Error{"window functions are not allowed in GROUP BY"};
    }
    for (auto& call : out.calls) {
        // `SUM(x) OVER (PARTITION BY a ORDER BY b)` adds three hidden items: x, a, b.
        for_each_call_text(call, [&](std::string& text) { out.stmt.items.push_back({text, {}}); });
    }
    return out;
}

void restore_call_texts(std::vector<WindowCall>& calls, std::span<const SelectItem> hidden) {
    // Runs on across all calls, so `hidden` must start at the first hidden item and hold one item
    // per visited text.
    std::size_t next = 0;
    for (auto& call : calls) {
        for_each_call_text(call, [&](std::string& text) { text = hidden[next++].expression; });
    }
}

}  // namespace kivdb
