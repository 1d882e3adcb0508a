// pg_catalog relations about keys and rules on tables: pg_index, pg_indexes, pg_constraint
// and pg_trigger.
#include "catalog_views/catalog_builders.h"
#include "catalog_views/catalog_rows.h"
#include "state/engine.h"

namespace kivdb {

using namespace catalog;

namespace {

// Positions as 1-based attribute numbers, joined by `separator`: "1 2" (int2vector) or "1,2".
std::string attribute_numbers(const std::vector<std::size_t>& columns, char separator) {
    std::string out;
    for (const std::size_t c : columns) {
        if (!out.empty()) out += separator;
        out += std::to_string(c + 1);
    }
    return out;
}

std::string int2_array(const std::vector<std::size_t>& columns) {
    return columns.empty() ? null_cell() : "{" + attribute_numbers(columns, ',') + "}";
}

// tgtype bits: row 1, before 2, insert 4, delete 8, update 16.
std::int64_t trigger_type(const TriggerDef& t) {
    std::int64_t bits = 1;
    if (t.timing == TriggerTiming::Before) bits |= 2;
    switch (t.event) {
        case TriggerEvent::Insert: bits |= 4; break;
        case TriggerEvent::Delete: bits |= 8; break;
        case TriggerEvent::Update: bits |= 16; break;
    }
    return bits;
}

}  // namespace

QueryResult pg_index_rows(Engine&, const CatalogObjects& objects) {
    std::vector<ResultRow> rows;
    for (const CatalogIndex& index : objects.indexes) {
        const auto n = static_cast<std::int64_t>(index.items.size());
        const bool expression = index.columns.size() != index.items.size();
        rows.push_back({num(index.oid), num(objects.oid_of_table(index.table)), num(n), num(n),
                        flag(index.unique), flag(index.primary), "f", "t", "f", "t", "f", "t",
                        "t", "f", expression ? "0" : attribute_numbers(index.columns, ' '),
                        null_cell(), null_cell()});
    }
    return relation({oid_col("indexrelid"), oid_col("indrelid"), int2_col("indnatts"),
                     int2_col("indnkeyatts"), bool_col("indisunique"), bool_col("indisprimary"),
                     bool_col("indisexclusion"), bool_col("indimmediate"),
                     bool_col("indisclustered"), bool_col("indisvalid"), bool_col("indcheckxmin"),
                     bool_col("indisready"), bool_col("indislive"), bool_col("indisreplident"),
                     {"indkey", 22, ValueType::Text}, text_col("indexprs"), text_col("indpred")},
                    std::move(rows));
}

QueryResult pg_indexes_rows(Engine& engine, const CatalogObjects& objects) {
    std::vector<ResultRow> rows;
    for (const CatalogIndex& index : objects.indexes) {
        rows.push_back({"public", engine.store().tables[index.table].name, index.name,
                        index_definition_text(engine, index), null_cell()});
    }
    return relation({name_col("schemaname"), name_col("tablename"), name_col("indexname"),
                     text_col("indexdef"), name_col("tablespace")},
                    std::move(rows));
}

QueryResult pg_constraint_rows(Engine& engine, const CatalogObjects& objects) {
    std::vector<ResultRow> rows;
    for (const CatalogConstraint& c : objects.constraints) {
        const bool foreign = c.type == ConstraintType::Foreign;
        const std::int64_t parent = foreign ? objects.oid_of_table(c.parent_table) : 0;
        const std::string relid = num(objects.oid_of_table(c.table));
        rows.push_back({c.name, std::string(1, static_cast<char>(c.type)), relid, num(c.oid),
                        num(table_namespace_oid(engine, engine.store().tables[c.table].name)),
                        "f", "f", "t", "0", num(c.index_oid), "0", num(parent),
                        foreign ? "a" : " ", foreign ? "a" : " ", foreign ? "s" : " ", "t", "0",
                        "f", int2_array(c.columns),
                        foreign ? int2_array(c.parent_columns) : null_cell()});
    }
    return relation({name_col("conname"), char_col("contype"), oid_col("conrelid"),
                     oid_col("oid"), oid_col("connamespace"), bool_col("condeferrable"),
                     bool_col("condeferred"), bool_col("convalidated"), oid_col("contypid"),
                     oid_col("conindid"), oid_col("conparentid"), oid_col("confrelid"),
                     char_col("confupdtype"), char_col("confdeltype"), char_col("confmatchtype"),
                     bool_col("conislocal"), int4_col("coninhcount"), bool_col("connoinherit"),
                     array_col("conkey", 1005), array_col("confkey", 1005)},
                    std::move(rows));
}

QueryResult pg_trigger_rows(Engine& engine, const CatalogObjects& objects) {
    std::vector<ResultRow> rows;
    for (const CatalogTrigger& t : objects.triggers) {
        const TriggerDef& def = engine.triggers[t.trigger];
        rows.push_back({def.name, num(objects.oid_of_table(t.table)), num(t.oid), "0", "0",
                        num(trigger_type(def)), "O", "f", "0", "f", "f", "0"});
    }
    return relation({name_col("tgname"), oid_col("tgrelid"), oid_col("oid"),
                     oid_col("tgparentid"), oid_col("tgfoid"), int2_col("tgtype"),
                     char_col("tgenabled"), bool_col("tgisinternal"), oid_col("tgconstraint"),
                     bool_col("tgdeferrable"), bool_col("tginitdeferred"), int2_col("tgnargs")},
                    std::move(rows));
}

}  // namespace kivdb
