// Relation: column resolution and the rewriting of qualified names for joined rows.
#include "query/relation.h"

#include "core/text_util.h"

namespace kivdb {

namespace {

std::string_view unquote(std::string_view name) {
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
        return name.substr(1, name.size() - 2);
    }
    return name;
}

// Whether the token at [start, end) is used as something other than a column: a call, a
// type after "::" or AS, or a keyword-like word followed by a string literal (DATE '...').
bool is_non_column_use(std::string_view text, std::size_t start, std::size_t end) {
    std::size_t after = end;
    while (after < text.size() && whitespace_length_at(text, after) > 0) ++after;
    if (after < text.size() && (text[after] == '(' || text[after] == '\'')) return true;
    std::size_t before = start;
    while (before > 0 && whitespace_length_at(text, before - 1) > 0) --before;
    if (before >= 2 && text.substr(before - 2, 2) == "::") return true;
    if (before >= 2 && before < start && iequals_ascii(text.substr(before - 2, 2), "AS") &&
        (before == 2 || !is_word_byte(text[before - 3]))) {
        return true;
    }
    return false;
}

}  // namespace

std::optional<std::size_t> Relation::resolve(std::string_view qualifier,
                                             std::string_view name) const {
    name = unquote(name);
    qualifier = unquote(qualifier);
    if (const std::size_t dot = qualifier.rfind('.'); dot != std::string_view::npos) {
        qualifier = qualifier.substr(dot + 1);
    }
    for (std::size_t k = 0; k < columns.size(); ++k) {
        if (!qualifier.empty() && !iequals_ascii(columns[k].source, qualifier)) continue;
        if (iequals_ascii(columns[k].name, name)) return k;
    }
    return std::nullopt;
}

bool Relation::has_source(std::string_view qualifier) const {
    qualifier = unquote(qualifier);
    for (const auto& column : columns) {
        if (iequals_ascii(column.source, qualifier)) return true;
    }
    return false;
}

std::string Relation::rewrite_names(std::string_view text) const {
    if (!joined) return std::string(text);
    std::string out;
    std::size_t copied = 0;
    for_each_identifier(text, [&](std::size_t start, std::size_t length, std::string_view token) {
        if (is_non_column_use(text, start, start + length)) return;
        const std::size_t dot = token.rfind('.');
        const std::string_view qualifier =
            dot == std::string_view::npos ? std::string_view{} : token.substr(0, dot);
        const std::string_view name =
            dot == std::string_view::npos ? token : token.substr(dot + 1);
        const auto k = resolve(qualifier, name);
        if (!k) return;
        out.append(text.substr(copied, start - copied));
        out.append(def.columns[*k].name);
        copied = start + length;
    });
    out.append(text.substr(copied));
    return out;
}

CellView RowRef::view(std::size_t column) const {
    if (stored_) return stored_->view(column);
    if (!built_ || column >= built_->size()) return CellView{};
    return CellView::of((*built_)[column]);
}

Value RowRef::value(std::size_t column) const {
    if (stored_) return stored_->value(column);
    return built_ && column < built_->size() ? (*built_)[column] : Value::null();
}

std::span<const Value> RowRef::cells(RowValues& scratch) const {
    if (stored_) return stored_->cells(scratch);
    if (built_) return *built_;
    return {};
}

std::span<const Value> RowRef::cells(RowValues& scratch, const CellSet& needed) const {
    if (stored_) return stored_->cells(scratch, needed);
    if (built_) return *built_;
    return {};
}

RowValues RowRef::copy_values() const {
    if (stored_) return stored_->copy_values();
    return built_ ? *built_ : RowValues{};
}

Relation relation_of_table(const TableStore& store, std::size_t table, std::string_view alias,
                           bool with_rows) {
    Relation rel;
    rel.def = store.tables[table];
    for (const auto& column : rel.def.columns) {
        rel.columns.push_back({std::string(alias), column.name});
    }
    if (!with_rows) return rel;
    const RowList& rows = store.rows[table];
    rel.rows.reserve(rows.size());
    for (const auto& slot : rows) {
        if (slot.live) rel.rows.emplace_back(slot);
    }
    return rel;
}

}  // namespace kivdb
