// Descriptions given by COMMENT ON, as pg_description lists them and obj_description and
// col_description answer them. Relations are pg_class objects (classoid 1259); a column's
// objsubid is its attribute number.
#include "catalog_views/catalog_builders.h"
#include "catalog_views/catalog_rows.h"
#include "core/quoting.h"
#include "core/text_util.h"
#include "query/relation.h"
#include "state/engine.h"

namespace kivdb {

using namespace catalog;

namespace {

// Finds the comments kept in the engine and lists them as pg_description rows. Both go through
// relation_comment, whose key is a relation name and a column name in lower case, the relation
// without its schema; an empty column name stands for the relation itself. Entries must be stored
// under keys of that same form to be found.
constexpr std::int64_t kPgClassOid = 1259;

std::string relation_key(std::string_view relation) {
    return to_lower_ascii(read_qualified_name(relation).name);
}

}  // namespace

const std::string* relation_comment(const Engine& engine, std::string_view relation,
                                    std::string_view column) {
    const auto found = engine.comments.find({relation_key(relation), to_lower_ascii(column)});
    // The pointer refers to the text inside engine.comments, so it must not be used once that
    // entry is removed; null means there is no comment.
    return found == engine.comments.end() ? nullptr : &found->second;
}

QueryResult pg_description_rows(Engine& engine, const CatalogObjects& objects) {
    std::vector<ResultRow> rows;
    for (const CatalogRelation& rel : objects.relations) {
        const std::string oid = num(rel.oid);
        // The empty column name asks for the relation's own comment, which is listed with objsubid
        // 0.
        if (const std::string* text = relation_comment(engine, rel.name, {})) {
            rows.push_back({oid, num(kPgClassOid), "0", *text});
        }
        // Without a store position there are no column definitions to go through, so only the
        // relation's own comment can appear.
        if (!rel.table) continue;
        const std::vector<ColumnDef>& columns = engine.store().tables[*rel.table].columns;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (const std::string* text = relation_comment(engine, rel.name, columns[c].name)) {
                rows.push_back({oid, num(kPgClassOid), num(static_cast<std::int64_t>(c) + 1), *text});
            }
        }
    }
    return relation({oid_col("objoid"), oid_col("classoid"), int4_col("objsubid"),
                     text_col("description")},
                    std::move(rows));
}

}  // namespace kivdb
