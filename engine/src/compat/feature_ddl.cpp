// Spatial indexes, disk groups, in-memory marks, sharded tables and shards, and the application
// continuity switch. Spatial indexes, disk groups and in-memory marks are logged and re-logged
// over checkpoints; a sharded table is logged as itself (its inner CREATE TABLE is covered by
// that record), so replay makes the table and its shard record again, and over a checkpoint,
// which holds the table, its shard record alone is re-logged. Shards and the switch live in
// memory only.
#include <string>

#include "compat/call_text.h"
#include "compat/compat_handlers.h"
#include "compat/compat_relog.h"
#include "compat/feature_log.h"
#include "compat/leading_name.h"
#include "core/calendar.h"
#include "core/statement_text.h"
#include "core/table_store.h"
#include "core/text_util.h"
#include "schema/relation_lookup.h"
#include "state/engine.h"
#include "state/nested_statement.h"
#include "state/statement_nesting.h"

namespace kivdb {

namespace {

constexpr std::string_view kShardedTableRecord = "SHARDED TABLE ";

// The first word after `prefix` bytes, lower-cased.
std::string word_after(std::string_view text, std::size_t prefix) {
    return to_lower_ascii(first_word(trim(text.substr(std::min(prefix, text.size())))));
}

// The first word after `keyword` in the upper-cased text, read as T's bytes.
std::optional<std::string_view> word_after_keyword(std::string_view text, std::string_view upper,
                                                   std::string_view keyword) {
    const std::size_t at = upper.find(keyword);
    if (at == std::string_view::npos) return std::nullopt;
    return first_word(trim(text.substr(at + keyword.size())));
}

QueryResult create_spatial_index(Engine& engine, std::string_view text, std::string_view upper) {
    const std::vector<std::string_view> words = plain_words(text);
    if (words.size() < 6) return QueryResult::error("CREATE SPATIAL INDEX idx ON table(col)");
    const std::string name = to_lower_ascii(words[3]);
    SpatialIndexDef index;
    if (const std::size_t on = upper.find(" ON "); on != std::string_view::npos) {
        const std::string_view target = text.substr(on + 4);
        const std::size_t open = target.find('(');
        index.table = to_lower_ascii(trim(target.substr(0, open)));
        if (open != std::string_view::npos) {
            const std::size_t close = target.find(')', open);
            index.column = to_lower_ascii(trim(
                target.substr(open + 1, close == std::string_view::npos ? std::string_view::npos
                                                                        : close - open - 1)));
        }
    }
    // An index of a table or column that does not exist indexes nothing: refused as PostgreSQL
    // refuses CREATE INDEX there.
    if (auto missing = missing_relation(engine, index.table, /*tables_only=*/true)) {
        return *missing;
    }
    const std::optional<std::size_t> table = find_table_named(engine.store(), index.table);
    if (table && !index.column.empty() &&
        !find_column_in_table(table, engine.store(), index.column)) {
        return QueryResult::error("column \"" + index.column + "\" does not exist", "42703");
    }
    if (const auto srid = word_after_keyword(text, upper, "SRID")) {
        std::string_view digits = *srid;
        while (!digits.empty() && digits.front() == '=') digits.remove_prefix(1);
        index.srid = parse_u32(digits).value_or(4326);
    }
    if (Status logged = record_statement(engine, text, true); !logged) {
        return log_refusal(logged.error());
    }
    const std::uint32_t srid = index.srid;
    engine.features.catalog.spatial_indexes[name] = std::move(index);
    return QueryResult::command("SPATIAL INDEX " + name + " CREATED (SRID=" + std::to_string(srid) +
                                ")");
}

QueryResult create_diskgroup(Engine& engine, std::string_view text, std::string_view upper) {
    const std::string name = word_after(text, 17);
    if (name.empty()) return QueryResult::error("CREATE DISKGROUP: name required");
    std::string redundancy = "EXTERNAL";
    if (contains(upper, "HIGH REDUNDANCY")) {
        redundancy = "HIGH";
    } else if (contains(upper, "NORMAL REDUNDANCY")) {
        redundancy = "NORMAL";
    }
    if (Status logged = record_statement(engine, text, true); !logged) {
        return log_refusal(logged.error());
    }
    engine.features.catalog.disk_groups[name] = {redundancy, 0, 0};
    return QueryResult::command("DISKGROUP " + name + " CREATED (" + redundancy + ")");
}

// Logged only when it removes something, so replay drops what was dropped.
QueryResult drop_diskgroup(Engine& engine, std::string_view text) {
    const std::string name = word_after(text, 15);
    auto& groups = engine.features.catalog.disk_groups;
    if (groups.contains(name)) {
        if (Status logged = record_statement(engine, text, true); !logged) {
            return log_refusal(logged.error());
        }
        groups.erase(name);
    }
    return QueryResult::command("DISKGROUP " + name + " DROPPED");
}

}  // namespace

QueryResult spatial_statement(Engine& engine, std::string_view text) {
    const std::string upper = to_upper_ascii(text);
    if (upper.starts_with("CREATE SPATIAL INDEX")) return create_spatial_index(engine, text, upper);
    for (std::string_view query :
         {"SDO_RELATE", "SDO_WITHIN_DISTANCE", "SDO_CONTAINS", "SDO_INSIDE"}) {
        if (contains(upper, query)) return QueryResult::command("SPATIAL QUERY OK");
    }
    return QueryResult::error("Unsupported spatial operation");
}

QueryResult diskgroup_statement(Engine& engine, std::string_view text) {
    const std::string upper = to_upper_ascii(text);
    if (upper.starts_with("CREATE DISKGROUP")) return create_diskgroup(engine, text, upper);
    if (upper.starts_with("DROP DISKGROUP")) return drop_diskgroup(engine, text);
    if (upper.starts_with("ALTER DISKGROUP")) return QueryResult::command("ALTER DISKGROUP OK");
    return QueryResult::error("Unsupported DISKGROUP syntax");
}

// The table must exist (42P01 otherwise, as ALTER TABLE answers): a mark on a name nothing holds
// would list a segment of no table. A mark left on a name whose table is gone may still be
// removed. The mark is logged and the access records re-log it for live tables.
QueryResult alter_table_inmemory(Engine& engine, std::string_view text) {
    // The table as other names are read: a quoted one whole, a bare one lower-cased.
    // The mark is kept under the table's stored name.
    const LeadingName named = name_after(text, 12);
    if (named.name.empty() || trim(text.substr(named.end)).empty()) {
        return QueryResult::error("ALTER TABLE table INMEMORY / NO INMEMORY");
    }
    const std::optional<std::size_t> stored = find_table_named(engine.store(), named.name);
    const std::string table = stored ? engine.store().tables[*stored].name : named.name;
    const bool removing = contains(to_upper_ascii(text), " NO INMEMORY");
    const bool marked = engine.access.inmemory_tables.contains(table);
    if (!removing || !marked) {
        if (auto missing = missing_relation(engine, table, /*tables_only=*/true)) return *missing;
    }
    // Removing a mark the table never had removes nothing, and says so; a log written before
    // this was refused replays as it was.
    if (removing && !marked && !engine.replaying_log) {
        return QueryResult::error("table " + table + " is not marked INMEMORY", "42704");
    }
    if (Status logged = record_statement(engine, text, true); !logged) {
        return log_refusal(logged.error());
    }
    if (removing) {
        engine.access.inmemory_tables.erase(table);
        return QueryResult::command("Table " + table + " removed from In-Memory");
    }
    engine.access.inmemory_tables.insert(table);
    return QueryResult::command("Table " + table + " marked INMEMORY");
}

QueryResult create_sharded_table(Engine& engine, std::string_view text) {
    const std::string upper = to_upper_ascii(text);
    const std::string_view rest = trim(text.substr(std::min<std::size_t>(21, text.size())));
    const std::string name = to_lower_ascii(trim(rest.substr(0, rest.find('('))));
    if (name.empty()) return QueryResult::error("CREATE SHARDED TABLE: missing table name");
    ShardedTable shard;
    shard.shard_key = "id";
    if (const std::size_t by = upper.find("PARTITION BY"); by != std::string::npos) {
        const std::size_t open = text.find('(', by);
        const std::size_t close = open == std::string_view::npos ? open : text.find(')', open);
        if (close != std::string_view::npos) {
            shard.shard_key = to_lower_ascii(trim(text.substr(open + 1, close - open - 1)));
        }
    }
    if (const auto count = word_after_keyword(text, upper, "SHARDS")) {
        shard.shards = parse_u32(*count).value_or(4);
    }
    if (Status logged = record_statement(engine, text, true); !logged) {
        return log_refusal(logged.error());
    }
    QueryResult created = run_nested_statement(engine, "CREATE TABLE " + std::string(rest));
    if (!created.ok) return created;
    const std::string reply = "SHARDED TABLE " + name + " CREATED (" +
                              std::to_string(shard.shards) + " shards on " + shard.shard_key + ")";
    engine.features.catalog.sharded_tables[name] = std::move(shard);
    return QueryResult::command(reply);
}

QueryResult shard_admin(Engine& /*engine*/, std::string_view text) {
    const std::string upper = to_upper_ascii(text);
    for (const auto& [keyword, word] :
         {std::pair{"ADD SHARD", "ADDED"}, {"REMOVE SHARD", "REMOVED"}}) {
        const auto host = word_after_keyword(text, upper, keyword);
        if (!host) continue;
        const std::string shard = host->empty() ? "localhost" : std::string(*host);
        return QueryResult::command("SHARD " + shard + " " + word);
    }
    return QueryResult::error("Unsupported shard admin command");
}

QueryResult application_continuity(Engine& engine, std::string_view text) {
    const bool enable = contains(to_upper_ascii(text), "ENABLE");
    engine.features.application_continuity = enable;
    return QueryResult::command(enable ? "APPLICATION CONTINUITY ENABLED"
                                       : "APPLICATION CONTINUITY DISABLED");
}

void relog_feature_ddl(const Engine& engine, std::vector<std::string>& texts) {
    for (const auto& [name, index] : engine.features.catalog.spatial_indexes) {
        texts.push_back("CREATE SPATIAL INDEX " + name + " ON " + index.table + "(" + index.column +
                        ") SRID=" + std::to_string(index.srid));
    }
    for (const auto& [name, group] : engine.features.catalog.disk_groups) {
        texts.push_back("CREATE DISKGROUP " + name + " " + group.redundancy + " REDUNDANCY");
    }
    for (const auto& [name, shard] : engine.features.catalog.sharded_tables) {
        if (!find_table_index(engine.store(), name)) continue;
        texts.push_back(std::string(kShardedTableRecord) + name + " SHARDS " +
                        std::to_string(shard.shards) + " ON " + shard.shard_key);
    }
}

bool is_sharded_table_record(std::string_view keys) {
    return keys.starts_with(kShardedTableRecord);
}

QueryResult replay_sharded_table_record(Engine& engine, std::string_view text) {
    const std::string_view rest = text.substr(std::min(kShardedTableRecord.size(), text.size()));
    const std::string upper = to_upper_ascii(rest);
    const std::size_t shards = upper.find(" SHARDS ");
    const std::size_t on = upper.find(" ON ", shards == std::string::npos ? 0 : shards);
    const std::optional<std::uint32_t> count =
        shards == std::string::npos || on == std::string::npos
            ? std::nullopt
            : parse_u32(trim(rest.substr(shards + 8, on - shards - 8)));
    if (!count) return QueryResult::error("malformed sharded table record: " + std::string(text));
    const std::string name = to_lower_ascii(trim(rest.substr(0, shards)));
    engine.features.catalog.sharded_tables[name] = {std::string(trim(rest.substr(on + 4))), *count};
    return QueryResult::command("SHARDED TABLE");
}

}  // namespace kivdb
