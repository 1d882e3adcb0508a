// Point lookups through the PRIMARY KEY / UNIQUE key structures.
#include "query/point_index.h"

#include "core/brief_lock.h"
#include "core/float_order.h"
#include "core/text_util.h"
#include "dml/page_store_hints.h"
#include "query/result_typing.h"
#include "schema/partitions.h"
#include "schema/table_constraints.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// Whether a stored cell holds `key`, compared as compare_values compares stored values of the
// declared type; a NULL cell holds nothing.
bool cell_equals(const CellView& held, const Value& key, ValueType declared) {
    if (held.is_null) return false;
    if (is_text_type(declared)) return held.text == key.text;
    if (is_float_type(declared)) return compare_floats(held.float_val, key.float_val) == 0;
    return held.int_val == key.int_val;
}

// A probe over the key structures `keys_of(key_sets)` gives (null: declined), tried after the
// row `hinted` names (if any). The structures' owner decides whether a stale one is rebuilt.
template <class KeysOf, class Hint>
KeyProbe probe_with(const Engine& engine, std::size_t table, std::size_t column, const Value& key,
                    KeysOf keys_of, Hint hinted) {
    const TableStore& store = engine.store();
    if (table >= store.tables.size() || !store.tables[table].live || key.is_null) return {};
    const TableDef& def = store.tables[table];
    if (column >= def.columns.size()) return {};
    const std::vector<KeyColumns> sets = key_column_sets(engine, table);
    const KeyColumns wanted{column};
    bool keyed = false;
    for (const auto& set : sets) keyed = keyed || set == wanted;
    if (!keyed) return {};
    // Trust nothing stale: the row must be live and hold the key now.
    const auto holds_key = [&](std::size_t row) {
        const RowList& rows = store.rows[table];
        if (row >= rows.size() || !rows[row].live) return false;
        return cell_equals(rows[row].view(column), key, def.columns[column].value_type);
    };
    if (const std::optional<std::size_t> hint = hinted(); hint && holds_key(*hint)) {
        return {KeyLookup::Found, *hint};
    }
    const std::optional<TableKeys> keys = keys_of(sets);
    if (!keys) return {};
    const std::size_t first = 0;
    const auto row = keys->find(wanted, std::span<const Value>(&key, 1), std::span(&first, 1));
    if (!row) return {KeyLookup::Missing, 0};
    if (!holds_key(*row)) return {};
    return {KeyLookup::Found, *row};
}

}  // namespace

KeyProbe probe_key(Engine& engine, std::size_t table, std::size_t column, const Value& key) {
    return probe_with(
        engine, table, column, key,
        [&](const std::vector<KeyColumns>& sets) {
            // Statements sharing the engine lock rebuild a stale structure one at a time; once
            // current it stays so until a writer (alone) changes the table.
            std::lock_guard lock(engine.key_indexes_mutex);
            return std::optional<TableKeys>(
                engine.key_indexes.keys_over_columns(engine.store(), table, sets));
        },
        [&] { return page_store_hint(engine, table, key); });
}

KeyProbe probe_where(Engine& engine, std::size_t table, std::span<const WherePredicate> where) {
    if (where.size() != 1 || where[0].op != PredicateOp::Eq || where[0].has_null_operand) return {};
    return probe_key(engine, table, where[0].column_index, where[0].literal_value);
}

namespace {

bool is_integer_key_type(ValueType type) {
    return type == ValueType::Integer || type == ValueType::BigInt || type == ValueType::SmallInt ||
           type == ValueType::Serial;
}

}  // namespace

namespace {

// The point read over `probe(table, key column, key)`.
template <class Probe>
std::optional<QueryResult> point_select_with(const Engine& engine, std::string_view table,
                                             std::string_view column, std::string_view key_column,
                                             std::int64_t key, Probe probe) {
    const TableStore& store = engine.store();
    const auto t = find_table_index(store, table);
    // A partitioned table's rows are spread over its partitions: the general path reads them.
    if (!t || !partition_tables(engine, *t).empty()) return std::nullopt;
    const TableDef& def = store.tables[*t];
    if (engine.rls_enabled_tables.count(to_lower_ascii(def.name)) != 0) return std::nullopt;
    const auto c = find_column_index(def, column);
    const auto k = find_column_index(def, key_column);
    if (!c || !k || !is_integer_key_type(def.columns[*k].value_type)) return std::nullopt;
    const ValueType key_type = def.columns[*k].value_type;
    const KeyProbe found = probe(*t, *k, parse_value(std::to_string(key), key_type));
    if (found.outcome == KeyLookup::Declined) return std::nullopt;
    std::vector<ResultRow> rows;
    if (found.outcome == KeyLookup::Found) {
        rows.push_back({value_to_text(store.rows[*t][found.row].value(*c))});
    }
    return QueryResult::rowset({table_column(engine, def.columns[*c].name, *t, *c)},
                               std::move(rows));
}

}  // namespace

std::optional<QueryResult> point_select(Engine& engine, std::string_view table,
                                        std::string_view column, std::string_view key_column,
                                        std::int64_t key) {
    return point_select_with(engine, table, column, key_column, key,
                             [&](std::size_t t, std::size_t k, const Value& value) {
                                 return probe_key(engine, t, k, value);
                             });
}

std::optional<QueryResult> shared_point_select(const Engine& engine, KeyIndexCatalog& key_indexes,
                                               std::mutex& key_indexes_mutex,
                                               std::string_view table, std::string_view column,
                                               std::string_view key_column, std::int64_t key) {
    // Readers bring a stale structure up to date one at a time. No writer runs beside them, so
    // once one is current it stays so and is only read: the lookup needs no lock.
    // Every point read of every reader passes this lock, for the few instructions of a stamp
    // check: taken with tries first (core/brief_lock.h).
    const auto keys_of = [&](std::size_t t, const std::vector<KeyColumns>& sets) {
        const auto lock = lock_briefly_held(key_indexes_mutex);
        return std::optional<TableKeys>(key_indexes.keys_over_columns(engine.store(), t, sets));
    };
    const auto probe = [&](std::size_t t, std::size_t k, const Value& value) {
        return probe_with(
            engine, t, k, value,
            [&](const std::vector<KeyColumns>& sets) { return keys_of(t, sets); },
            [] { return std::optional<std::size_t>(); });
    };
    return point_select_with(engine, table, column, key_column, key, probe);
}

}  // namespace kivdb
