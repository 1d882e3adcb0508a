// pg_publication and pg_publication_tables: the publications CREATE PUBLICATION recorded, each
// kept as its statement text, and the tables each one names (FOR TABLE a, b) or every live
// table (FOR ALL TABLES).
#include <string>
#include <vector>

#include "catalog_views/catalog_builders.h"
#include "catalog_views/catalog_rows.h"
#include "compat/call_text.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "state/engine.h"

namespace kivdb {

using namespace catalog;

namespace {

// Keys in compat_objects that start with this prefix are publications; the rest of the key is the
// publication's name.
constexpr std::string_view kPublicationKey = "publication:";

// One recorded publication. The name is a copy, but the statement is a view that owns nothing, so
// it must not be kept once compat_objects changes.
struct Publication {
    std::string name;
    std::string_view statement;
};

// Jumps to the first key not below the prefix and walks on while keys still start with it, which
// works because ordered keys sharing a prefix lie together. The key "publication:sales" gives the
// name "sales". The result is in key order.
std::vector<Publication> publications(const Engine& engine) {
    std::vector<Publication> out;
    const auto& objects = engine.features.compat_objects;
    for (auto it = objects.lower_bound(std::string(kPublicationKey));
         it != objects.end() && it->first.starts_with(kPublicationKey); ++it) {
        out.push_back({it->first.substr(kPublicationKey.size()), it->second});
    }
    return out;
}

// The search runs on an upper-cased copy, so the keywords match in any letter case.
bool for_all_tables(std::string_view statement) {
    return to_upper_ascii(statement).find("FOR ALL TABLES") != std::string::npos;
}

// The tables a publication names after FOR TABLE: each listed name's first word, quotes
// removed, lower-cased; every live table for FOR ALL TABLES.
std::vector<std::string> published_tables(const Engine& engine, std::string_view statement) {
    std::vector<std::string> tables;
    if (for_all_tables(statement)) {
        for (const TableDef& table : engine.store().tables) {
            if (table.live) tables.push_back(to_lower_ascii(table.name));
        }
        return tables;
    }
    // The position found in the upper-cased copy is used on the original text, since ASCII
    // upper-casing moves nothing. In "CREATE PUBLICATION p FOR TABLE a, b;" the match is at 21,
    // and skipping the 10 characters of "FOR TABLE " leaves "a, b" from 31.
    const std::size_t at = to_upper_ascii(statement).find("FOR TABLE ");
    // With neither clause the publication has no tables: it still gets its pg_publication row, but
    // none in pg_publication_tables.
    if (at == std::string::npos) return tables;
    const std::string_view list = strip_trailing_semicolons(statement.substr(at + 10));
    for (std::string_view piece : split_plain(list, ',')) {
        const std::string_view name =
            strip_enclosing(strip_enclosing(first_word(trim(piece)), '\''), '"');
        if (!name.empty()) tables.push_back(to_lower_ascii(name));
    }
    return tables;
}

}  // namespace

QueryResult pg_publication_rows(Engine& engine, const CatalogObjects& objects) {
    std::vector<ResultRow> rows;
    // Publication OIDs are not stored: each call counts them up from next_oid() in key order.
    std::int64_t oid = objects.next_oid();
    for (const Publication& publication : publications(engine)) {
        rows.push_back({num(oid++), publication.name, num(kAdminRoleOid),
                        flag(for_all_tables(publication.statement)), "t", "t", "t", "t", "f"});
    }
    return relation({oid_col("oid"), name_col("pubname"), oid_col("pubowner"),
                     bool_col("puballtables"), bool_col("pubinsert"), bool_col("pubupdate"),
                     bool_col("pubdelete"), bool_col("pubtruncate"), bool_col("pubviaroot")},
                    std::move(rows));
}

QueryResult pg_publication_tables_rows(Engine& engine, const CatalogObjects&) {
    std::vector<ResultRow> rows;
    for (const Publication& publication : publications(engine)) {
        // The loop variable is a non-const reference so that each name can be moved out of the
        // temporary list into its row.
        for (std::string& table : published_tables(engine, publication.statement)) {
            rows.push_back({publication.name, "public", std::move(table)});
        }
    }
    return relation({name_col("pubname"), name_col("schemaname"), name_col("tablename")},
                    std::move(rows));
}

}  // namespace kivdb
