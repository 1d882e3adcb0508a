// pg_catalog relations about keys and rules on tables: pg_index, pg_indexes, pg_constraint
// and pg_trigger.
#include <algorithm>

#include "catalog_views/catalog_builders.h"
#include "catalog_views/catalog_rows.h"
#include "core/quoting.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "query/relation.h"
#include "schema/serial_sequences.h"
#include "schema/view_catalog.h"
#include "schema/view_dependencies.h"
#include "state/engine.h"

namespace kivdb {

using namespace catalog;

namespace {

// Positions as 1-based attribute numbers, joined by `separator`: "1 2" (int2vector) or "1,2".
std::string attribute_numbers(const std::vector<std::size_t>& columns, char separator) {
    // The separator goes in front of every number but the first, so there is none at the end.
    // Positions {0, 2} with ',' give "1,3", and an empty list gives an empty string.
    std::string out;
    for (const std::size_t c : columns) {
        if (!out.empty()) out += separator;
        out += std::to_string(c + 1);
    }
    return out;
}

std::string int2_array(const std::vector<std::size_t>& columns) {
    // An empty list becomes NULL rather than "{}"; positions {0, 2} become "{1,3}".
    return columns.empty() ? null_cell() : "{" + attribute_numbers(columns, ',') + "}";
}

// confupdtype / confdeltype: a no action, r restrict, c cascade, n set null, d set default.
std::string action_code(ReferentialAction action) {
    switch (action) {
        case ReferentialAction::Cascade: return "c";
        case ReferentialAction::SetNull: return "n";
        case ReferentialAction::Restrict: return "r";
        case ReferentialAction::SetDefault: return "d";
        // Leaves the switch for the shared return, which also answers for a value outside the
        // listed cases.
        case ReferentialAction::NoAction: break;
    }
    return "a";
}

// tgtype bits: row 1, before 2, insert 4, delete 8, update 16.
std::int64_t trigger_type(const TriggerDef& t) {
    // The row bit is set for every trigger, and a timing other than Before adds nothing. BEFORE
    // INSERT gives 1 + 2 + 4 = 7; an update trigger that isn't BEFORE gives 1 + 16 = 17.
    std::int64_t bits = 1;
    if (t.timing == TriggerTiming::Before) bits |= 2;
    switch (t.event) {
        case TriggerEvent::Insert: bits |= 4; break;
        case TriggerEvent::Delete: bits |= 8; break;
        case TriggerEvent::Update: bits |= 16; break;
    }
    return bits;
}

// indoption: per key, 3 (descending, NULLs first) for a key written DESC, else 0, read from
// the key items as written.
std::string index_options(const CatalogIndex& index) {
    std::string out;
    for (const std::string& item : index.items) {
        // Trimming lets the ends_with test below see a DESC that has blanks after it, and
        // upper-casing makes the match ignore case.
        const std::string upper = to_upper_ascii(trim(item));
        if (!out.empty()) out += ' ';
        // Both tests want a space before DESC, so a key on a column called desc_id isn't taken for
        // a descending one. The second finds DESC with more words after it. Keys "a" and "b desc"
        // give "0 3".
        out += upper.ends_with(" DESC") || upper.find(" DESC ") != std::string::npos ? "3" : "0";
    }
    return out;
}

// indkey and indexprs: per key its column number, 0 for an expression; the expressions in key
// order, joined as pg_get_expr shows a list, or NULL when every key is a column.
std::pair<std::string, std::string> index_keys(const Engine& engine, const CatalogIndex& index) {
    std::string numbers;
    std::string expressions;
    for (std::size_t k = 0; k < index.items.size(); ++k) {
        const std::optional<std::size_t> column = index_key_column(engine, index, k);
        // The numbers can go by k, since every key adds one. The expressions must test for an
        // empty string instead, because the first expression may not be the first key. Keys (a,
        // lower(b)), with a as column 1, give "1 0" and one expression.
        if (k > 0) numbers += ' ';
        numbers += column ? std::to_string(*column + 1) : "0";
        if (column) continue;
        if (!expressions.empty()) expressions += ", ";
        expressions += index_key_text(index, k);
    }
    return {numbers, expressions.empty() ? null_cell() : expressions};
}

}  // namespace

QueryResult pg_index_rows(Engine& engine, const CatalogObjects& objects) {
    std::vector<ResultRow> rows;
    for (const CatalogIndex& index : objects.indexes) {
        const auto n = static_cast<std::int64_t>(index.items.size());
        // No collation or operator class is kept per key: each reads 0.
        std::string zeros;
        // One zero per key, so that the vectors have as many entries as indkey: three keys give "0
        // 0 0". The same string fills both indcollation and indclass.
        for (std::int64_t k = 0; k < n; ++k) zeros += k == 0 ? "0" : " 0";
        // Bound by value and not const, so that both strings can be moved into the row; neither is
        // used after that.
        auto [keys, expressions] = index_keys(engine, index);
        // The key count is written twice, as indnatts and indnkeyatts, so no index shows extra
        // non-key columns. indimmediate is the opposite of deferrable. The predicate gets its
        // parentheses here, and an index without one reads NULL.
        rows.push_back({num(index.oid), num(objects.oid_of_table(index.table)), num(n), num(n),
                        flag(index.unique), flag(index.primary), "f", flag(!index.deferrable),
                        "f", "t", "f", "t",
                        "t", "f", std::move(keys), zeros, zeros, index_options(index),
                        std::move(expressions),
                        index.predicate.empty() ? null_cell() : "(" + index.predicate + ")",
                        flag(index.nulls_not_distinct)});
    }
    return relation({oid_col("indexrelid"), oid_col("indrelid"), int2_col("indnatts"),
                     int2_col("indnkeyatts"), bool_col("indisunique"), bool_col("indisprimary"),
                     bool_col("indisexclusion"), bool_col("indimmediate"),
                     bool_col("indisclustered"), bool_col("indisvalid"), bool_col("indcheckxmin"),
                     bool_col("indisready"), bool_col("indislive"), bool_col("indisreplident"),
                     {"indkey", 22, ValueType::Text}, {"indcollation", 30, ValueType::Text},
                     {"indclass", 30, ValueType::Text}, {"indoption", 22, ValueType::Text},
                     text_col("indexprs"), text_col("indpred"),
                     bool_col("indnullsnotdistinct")},
                    std::move(rows));
}

namespace {

// The catalogs that classid and refclassid name in pg_depend: pg_class, pg_attrdef and pg_rewrite.
// An object is identified by this number together with its OID, so each row must pair an OID with
// the catalog that lists it.
constexpr std::int64_t kClassOid = 1259;
constexpr std::int64_t kAttrdefOid = 2604;
constexpr std::int64_t kRewriteOid = 2618;

// A view's ON SELECT rule takes the view's OID times 1,000: no default (table OID times 1,000
// plus a column number) has it.
std::int64_t view_rule_oid(const CatalogRelation& view) { return view.oid * 1000; }

// The rule of a view depends on it ('i') and on each relation its query names ('n').
void add_view_dependencies(const Engine& engine, const CatalogObjects& objects,
                           const CatalogRelation& view, std::vector<ResultRow>& rows) {
    const ViewDef* def = engine.views.find(view.name);
    // A view without a definition in the engine gets no dependency rows at all, not even the one
    // on itself.
    if (def == nullptr) return;
    // Must be the OID that pg_rewrite_rows gives the rule, or a join from pg_depend to pg_rewrite
    // finds nothing.
    const std::int64_t rule = view_rule_oid(view);
    rows.push_back({num(kRewriteOid), num(rule), "0", num(kClassOid), num(view.oid), "0", "i"});
    // OIDs already written for this view. Comparing OIDs rather than names gives one row for a
    // relation read twice, even if the two names are spelled differently but resolve to the same
    // relation.
    std::vector<std::int64_t> named;
    for (const std::string& relation : view_reads(engine, view_key(view.name)).relations) {
        const CatalogRelation* used = objects.relation_by_name(relation);
        // Skips names that resolve to no catalog relation, as well as indexes and the view itself,
        // whose own row was added above.
        if (used == nullptr || used->oid == view.oid || used->kind == RelationKind::Index) continue;
        if (std::find(named.begin(), named.end(), used->oid) != named.end()) continue;
        named.push_back(used->oid);
        rows.push_back({num(kRewriteOid), num(rule), "0", num(kClassOid), num(used->oid), "0", "n"});
    }
}

// ALTER SEQUENCE … OWNED BY: the sequence belongs to the column ('a').
void add_owned_by(const Engine& engine, const CatalogObjects& objects, const SequenceDef& sequence,
                  std::int64_t oid, std::vector<ResultRow>& rows) {
    // Each early return here leaves the sequence without an ownership row: it has no owner, the
    // owner isn't a relation with a store position, or the owning column isn't found.
    if (sequence.owner_table.empty()) return;
    const CatalogRelation* table = objects.relation_by_name(sequence.owner_table);
    if (table == nullptr || !table->table) return;
    const std::optional<std::size_t> column =
        find_column_index(engine.store().tables[*table->table], sequence.owner_column);
    if (!column) return;
    const auto attnum = static_cast<std::int64_t>(*column) + 1;
    // The dependent object comes first and what it depends on second: the sequence as a whole
    // (objsubid 0) depends on one column of the table, named by its attribute number in
    // refobjsubid.
    rows.push_back({num(kClassOid), num(oid), "0", num(kClassOid), num(table->oid), num(attnum),
                    "a"});
    // A default that reads the sequence depends on it, so pg_dump sets it apart from the
    // table, after the sequence.
    const auto entry = engine.column_defaults.find({*table->table, *column});
    // The link is found by text: the default's expression, lower-cased, must contain the
    // sequence's name without its schema. An owned sequence that the default doesn't mention gets
    // only the ownership row.
    if (entry != engine.column_defaults.end() &&
        contains(to_lower_ascii(entry->second), read_qualified_name(sequence.name).name)) {
        // The default's OID is rebuilt by pg_attrdef's rule, so a default on column 3 of table
        // 16384 is 16384003. The direction is the reverse of the row above: here the default
        // depends on the sequence.
        rows.push_back({num(kAttrdefOid), num(table->oid * 1000 + attnum), "0", num(kClassOid),
                        num(oid), "0", "n"});
    }
}

}  // namespace

// The dependencies pg_dump orders its output by: a SERIAL column's sequence belongs to the
// column ('a', dumped as OWNED BY) and the column's default reads the sequence ('n'); a view
// comes after what its query reads. A default's OID follows pg_attrdef's numbering.
QueryResult pg_depend_rows(Engine& engine, const CatalogObjects& objects) {
    std::vector<ResultRow> rows;
    for (const CatalogRelation& rel : objects.relations) {
        // Views and sequences are the only relations that start rows of their own; tables appear
        // just as the objects depended on.
        if (rel.kind == RelationKind::View) add_view_dependencies(engine, objects, rel, rows);
        if (rel.kind != RelationKind::Sequence) continue;
        // Finds the SERIAL column the sequence belongs to. Without one, the sequence may still
        // have been tied to a column by OWNED BY, which add_owned_by handles, so a sequence never
        // gets rows from both paths.
        const auto owner = find_serial_sequence(engine.store(), rel.name);
        if (!owner) {
            add_owned_by(engine, objects, objects.sequences[rel.sequence], rel.oid, rows);
            continue;
        }
        // The owner is given by store position and has to be turned into the table's OID before it
        // can be written or used to number the default.
        const std::int64_t table = objects.oid_of_table(owner->table);
        const auto attnum = static_cast<std::int64_t>(owner->column) + 1;
        // Both rows are written without looking at the default's text, unlike in add_owned_by:
        // being found as a SERIAL sequence is enough.
        rows.push_back({num(kClassOid), num(rel.oid), "0", num(kClassOid), num(table),
                        num(attnum), "a"});
        rows.push_back({num(kAttrdefOid), num(table * 1000 + attnum), "0", num(kClassOid),
                        num(rel.oid), "0", "n"});
    }
    return relation({oid_col("classid"), oid_col("objid"), int4_col("objsubid"),
                     oid_col("refclassid"), oid_col("refobjid"), int4_col("refobjsubid"),
                     char_col("deptype")},
                    std::move(rows));
}

QueryResult pg_rewrite_rows(Engine&, const CatalogObjects& objects) {
    std::vector<ResultRow> rows;
    for (const CatalogRelation& rel : objects.relations) {
        if (rel.kind != RelationKind::View) continue;
        // Each view has exactly one rule, under the same OID that its pg_depend rows use as objid.
        rows.push_back({num(view_rule_oid(rel)), "_RETURN", num(rel.oid), "1", "O", "t"});
    }
    return relation({oid_col("oid"), name_col("rulename"), oid_col("ev_class"), char_col("ev_type"),
                     char_col("ev_enabled"), bool_col("is_instead")},
                    std::move(rows));
}

QueryResult pg_indexes_rows(Engine& engine, const CatalogObjects& objects) {
    std::vector<ResultRow> rows;
    for (const CatalogIndex& index : objects.indexes) {
        // index.table is a position in the store, so the table's name is read from there, while
        // the definition text is built from the index by index_definition_text.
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
        // Decides every cell that concerns a referenced table. For any other constraint the parent
        // fields are left unread: confrelid is 0, confkey is NULL and the action and match codes
        // are a single space.
        const bool foreign = c.type == ConstraintType::Foreign;
        const std::int64_t parent = foreign ? objects.oid_of_table(c.parent_table) : 0;
        const std::string relid = num(objects.oid_of_table(c.table));
        // contype is the enumerator's own value cast to a character, so the values of
        // ConstraintType have to remain the letters the catalog shows. A foreign key's match code
        // is "f" for MATCH FULL and "s" otherwise.
        rows.push_back({c.name, std::string(1, static_cast<char>(c.type)), relid, num(c.oid),
                        num(table_namespace_oid(engine, engine.store().tables[c.table].name)),
                        flag(c.deferrable), flag(c.initially_deferred), "t", "0",
                        num(c.index_oid), "0", num(parent),
                        foreign ? action_code(c.on_update) : " ",
                        foreign ? action_code(c.on_delete) : " ",
                        foreign ? (c.match_full ? "f" : "s") : " ", "t", "0",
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
        // The catalog entry holds only an index into engine.triggers, along with its table and
        // OID, so `objects` must match the engine's current trigger list; name, timing and event
        // come from the definition.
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
