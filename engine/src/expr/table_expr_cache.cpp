// The write paths' cache of compiled expressions.
#include "expr/table_expr_cache.h"

namespace kivdb {

namespace {

// Compares position by position, so columns (a, b) and (b, a) differ even with equal names and
// types.
bool same_columns(const std::vector<std::pair<std::string, ValueType>>& held,
                  const TableDef& table) {
    if (held.size() != table.columns.size()) return false;
    for (std::size_t i = 0; i < held.size(); ++i) {
        if (held[i].first != table.columns[i].name ||
            held[i].second != table.columns[i].value_type) {
            return false;
        }
    }
    return true;
}

}  // namespace

const CompiledExpr& TableExprCache::get(const TableDef& table, std::string_view text) {
    // The NUL keeps the two parts apart: without it, table "ab" with text "c" and table "a" with
    // "bc" would share a key.
    std::string key = table.name;
    key += '\0';
    key += text;
    auto it = entries_.find(key);
    if (it != entries_.end() && same_columns(it->second.columns, table)) return it->second.expr;
    // A stale entry is replaced in its own slot, so only a new key can empty a full cache.
    if (it == entries_.end() && entries_.size() >= kMaxEntries) entries_.clear();
    Entry entry;
    for (const ColumnDef& column : table.columns) {
        entry.columns.emplace_back(column.name, column.value_type);
    }
    entry.expr = compile_expr(text, table);
    Entry& stored = entries_[std::move(key)];
    stored = std::move(entry);
    // The reference points into the map, so emptying the cache or recompiling this key ends its
    // use.
    return stored.expr;
}

}  // namespace kivdb
