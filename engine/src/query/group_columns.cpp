// The check that a grouped query reads no column its groups leave undecided.
#include "query/group_columns.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "core/text_util.h"
#include "state/engine.h"

namespace kivdb {

namespace {

bool holds(const std::vector<std::size_t>& positions, std::size_t p) {
    return std::find(positions.begin(), positions.end(), p) != positions.end();
}

std::vector<std::size_t> columns_read(const std::vector<RowExpression>& keys) {
    std::vector<std::size_t> read;
    for (const RowExpression& key : keys) {
        const CellSet cells = key.cells_read();
        read.insert(read.end(), cells.positions.begin(), cells.positions.end());
    }
    return read;
}

// The source columns the groups decide: the keys' own columns, and every column of a source
// whose primary key columns are all among the common keys' columns.
std::vector<std::size_t> decided_columns(const Relation& rel, std::size_t width,
                                         const std::vector<RowExpression>& keys,
                                         const std::vector<RowExpression>& common_keys) {
    std::vector<std::size_t> decided = columns_read(keys);
    const std::vector<std::size_t> common = columns_read(common_keys);
    for (std::size_t p = 0; p < width; ++p) {
        const std::string& source = rel.columns[p].source;
        bool has_key = false;
        bool key_grouped = true;
        for (std::size_t q = 0; q < width; ++q) {
            if (rel.columns[q].source != source) continue;
            if (rel.def.columns[q].constraint_kind != ConstraintKind::PrimaryKey) continue;
            has_key = true;
            key_grouped = key_grouped && holds(common, q);
        }
        if (has_key && key_grouped) decided.push_back(p);
    }
    return decided;
}

// Texts whose reads cannot be told from their compiled form, or that name no column.
bool opaque(std::string_view text) {
    const std::string upper = to_upper_ascii(text);
    return upper.find("SELECT") != std::string::npos || upper.find(" OVER") != std::string::npos;
}

// An ORDER BY key that names a select item by position or alias.
bool names_item(std::string_view key, const GroupedRelation& grouped) {
    key = trim(key);
    if (!key.empty() && std::all_of(key.begin(), key.end(), is_ascii_digit)) return true;
    return std::any_of(grouped.items.begin(), grouped.items.end(), [&](const SelectItem& item) {
        return !item.alias.empty() && iequals_ascii(item.alias, key);
    });
}

Status check_text(Engine& engine, std::string_view text, const Relation& rel, std::size_t width,
                  const std::vector<std::size_t>& decided) {
    if (trim(text).empty() || opaque(text)) return ok_status();
    auto compiled = RowExpression::compile(engine, text, rel);
    if (!compiled) return ok_status();  // the pipeline reports it where it always has
    const CellSet cells = compiled->cells_read();
    if (cells.every) return ok_status();
    for (const std::size_t p : cells.positions) {
        if (p >= width || holds(decided, p)) continue;
        const RelationColumn& column = rel.columns[p];
        const std::string name =
            column.source.empty() ? column.name : column.source + "." + column.name;
        return Error{"column \"" + name +
                     "\" must appear in the GROUP BY clause or be used in an aggregate function"};
    }
    return ok_status();
}

}  // namespace

Status check_grouped_columns(Engine& engine, const GroupedRelation& grouped,
                             std::size_t source_width, const std::vector<RowExpression>& keys,
                             const std::vector<RowExpression>& common_keys) {
    const Relation& rel = grouped.rel;
    const std::vector<std::size_t> decided = decided_columns(rel, source_width, keys, common_keys);
    for (const SelectItem& item : grouped.items) {
        if (auto s = check_text(engine, item.expression, rel, source_width, decided); !s) return s;
    }
    if (auto s = check_text(engine, grouped.having, rel, source_width, decided); !s) return s;
    for (const OrderItem& key : grouped.order_by) {
        if (names_item(key.expression, grouped)) continue;
        if (auto s = check_text(engine, key.expression, rel, source_width, decided); !s) return s;
    }
    return ok_status();
}

}  // namespace kivdb
