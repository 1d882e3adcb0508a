// DROP TABLE and TRUNCATE: validated as a whole before anything changes.
#include <algorithm>
#include <optional>
#include <set>

#include "core/keywords.h"
#include "core/quoting.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "dml/undo_log.h"
#include "schema/object_links.h"
#include "schema/partitions.h"
#include "schema/privileges.h"
#include "schema/schema_handlers.h"
#include "schema/schema_membership.h"
#include "schema/table_constraints.h"
#include "schema/view_dependencies.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// The part of the syntax that DROP TABLE and TRUNCATE share. Each caller finds its own leading
// words and passes the position after them to read_table_list.
struct TableList {
    std::vector<std::string> names;  // as written
    bool if_exists = false;
    bool cascade = false;
};

// The names after the leading words, up to the option words (CASCADE, RESTRICT, RESTART
// IDENTITY, CONTINUE IDENTITY).
TableList read_table_list(std::string_view text, std::size_t start) {
    TableList list;
    // Keywords are looked up in this upper-cased copy while the names are cut from `text`, so a
    // position must mean the same place in both.
    std::string masked = mask_upper(text);
    while (std::size_t ws = whitespace_length_at(masked, start)) start += ws;
    if (starts_with_keyword(std::string_view(masked).substr(start), "IF EXISTS")) {
        list.if_exists = true;
        // The check above guarantees that the word is found; 6 is the length of EXISTS.
        start = *find_word(masked, "EXISTS", start) + 6;
    }
    // The names end at the earliest option word, whatever order the options come in. In "a, b
    // RESTART IDENTITY CASCADE" the loop finds CASCADE at 22 and RESTART IDENTITY at 5, so `end`
    // is 5 and the names are "a, b". CASCADE is the one option remembered; the others just mark
    // the end.
    std::size_t end = text.size();
    for (std::string_view option : {"CASCADE", "RESTRICT", "RESTART IDENTITY", "CONTINUE IDENTITY"}) {
        if (std::optional<std::size_t> at = find_word(masked, option, start)) {
            end = std::min(end, *at);
            list.cascade = list.cascade || option == "CASCADE";
        }
    }
    std::string_view names = trim(text.substr(start, end - start));
    while (!names.empty() && names.back() == ';') names = trim(names.substr(0, names.size() - 1));
    for (std::string_view name : split_top_level(names)) {
        if (!name.empty()) list.names.push_back(read_qualified_name(name).name);
    }
    return list;
}

// Names of the foreign keys that reference `table` from a table outside `closing`.
std::vector<std::string> outside_references(const Engine& engine, std::size_t table,
                                            const std::set<std::size_t>& closing) {
    // A key from the table to itself, or from another table in `closing`, does not count, because
    // both of its ends go together.
    std::vector<std::string> names;
    for (const ForeignKeyDef& fk : engine.foreign_keys) {
        if (fk.parent_table == table && closing.count(fk.child_table) == 0) names.push_back(fk.name);
    }
    return names;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name;
    return out;
}

// Positions of the listed tables; the first missing name when one is not found.
struct Resolved {
    std::vector<std::size_t> positions;
    std::vector<std::string> written;  // names as written, parallel to positions
    std::optional<std::string> missing;
};

// A missing name does not stop the search, since DROP TABLE IF EXISTS goes on with the tables that
// were found. A table named twice is kept once, so it is not processed twice: "a, x, a" with no
// table x gives the position of a once and x as missing.
Resolved resolve_tables(const TableStore& store, const std::vector<std::string>& names) {
    Resolved out;
    for (const std::string& name : names) {
        std::optional<std::size_t> at = find_table_named(store, name);
        if (!at) {
            if (!out.missing) out.missing = name;
            continue;
        }
        if (std::find(out.positions.begin(), out.positions.end(), *at) == out.positions.end()) {
            out.positions.push_back(*at);
            out.written.push_back(name);
        }
    }
    return out;
}

// A partitioned table goes with its partitions.
void add_partitions(const Engine& engine, Resolved& tables) {
    // The list grows while it is walked, so the size is read on each turn and positions are used
    // instead of iterators, which push_back could invalidate. Added partitions are visited in
    // their turn, which brings in partitions of partitions. `written` grows in step, because
    // drop_table takes the name for its error from it.
    for (std::size_t i = 0; i < tables.positions.size(); ++i) {
        for (std::size_t partition : partition_tables(engine, tables.positions[i])) {
            if (std::find(tables.positions.begin(), tables.positions.end(), partition) !=
                tables.positions.end()) {
                continue;
            }
            tables.positions.push_back(partition);
            tables.written.push_back(engine.store().tables[partition].name);
        }
    }
}

// The rows stay as dead slots until compaction (VACUUM, the row cap), so that FLASHBACK TABLE
// can bring them back as it brings back deleted rows.
std::uint64_t truncate_one(Engine& engine, std::size_t table) {
    TableStore& store = engine.store();
    // The undo log must get its copy before the loop marks the rows dead; afterwards the copy
    // would no longer show which rows were live.
    capture_table(engine, table, TableCapture::Copy);
    std::uint64_t removed = 0;
    for (RowSlot& row : store.rows[table]) {
        // Slots already dead from earlier deletes are not counted, so the total is the number of
        // rows this statement removes.
        removed += row.live ? 1 : 0;
        row.live = false;
    }
    store.tables[table].live_rows = 0;
    for (ColumnDef& col : store.tables[table].columns) {
        if (col.value_type == ValueType::Serial) col.next_serial = 1;
    }
    // The key structures were built while these rows were live and no longer match the table.
    engine.key_indexes.invalidate(table);
    return removed;
}

}  // namespace

// Each error return stands before the call that drops the dependent views, the first change made.
// A new check belongs above that call too, or a refused DROP TABLE could leave some of its work
// done.
QueryResult drop_table(Engine& engine, std::string_view text) {
    std::string masked = mask_upper(text);
    std::optional<std::size_t> after = find_word(masked, "TABLE");
    // 5 is the length of TABLE. Without that word the list starts at the end of the text, so it is
    // empty and refused below.
    TableList list = read_table_list(text, after ? *after + 5 : text.size());
    TableStore& store = engine.store();
    Resolved tables = resolve_tables(store, list.names);
    if (list.names.empty() && !list.if_exists) return QueryResult::error("Table '' not found");
    // With IF EXISTS the missing names are passed over and the rest are dropped: "IF EXISTS a, x"
    // drops a when there is no x.
    if (tables.missing && !list.if_exists) {
        return QueryResult::error("Table '" + *tables.missing + "' not found");
    }
    add_partitions(engine, tables);
    // Built after the partitions are added, so that a foreign key between a partition and another
    // table of the same drop does not block it.
    std::set<std::size_t> closing(tables.positions.begin(), tables.positions.end());
    if (!list.cascade) {
        for (std::size_t i = 0; i < tables.positions.size(); ++i) {
            std::vector<std::string> refs = outside_references(engine, tables.positions[i], closing);
            if (!refs.empty()) {
                return QueryResult::error("Cannot drop table '" + tables.written[i] +
                                          "': referenced by foreign key constraint(s): " +
                                          joined(refs));
            }
        }
    }
    // The views reading the tables go with CASCADE; without it they refuse the drop. A replayed
    // drop was accepted once: an earlier release dropped a table beside its views.
    std::vector<DependentView> views;
    for (std::size_t table : tables.positions) {
        const std::string& name = store.tables[table].name;
        std::vector<DependentView> readers = views_depending_on(engine, name, "table");
        if (!readers.empty() && !list.cascade && !engine.replaying_log) {
            return dependents_refusal("table " + to_lower_ascii(read_qualified_name(name).name),
                                      readers);
        }
        views.insert(views.end(), readers.begin(), readers.end());
    }
    // The views go while the tables they read still stand.
    if (list.cascade) drop_dependent_views(engine, views);
    // The positions were resolved before the loop and stay in use through it, so dropping one
    // table must not shift the others.
    for (std::size_t table : tables.positions) {
        forget_table(engine, table);
        capture_table(engine, table, TableCapture::Take);
        // A copy, because the calls below still need the name while the store entry it comes from
        // is being taken down.
        std::string name = store.tables[table].name;
        forget_partitioning(engine, name);
        forget_table_grants(engine, name);
        forget_schema_table(engine, name);
        forget_table_links(engine, read_qualified_name(name).name);
        (void)drop_table_slot(store, name);
    }
    return QueryResult::command("DROP TABLE");
}

QueryResult truncate_table(Engine& engine, std::string_view text) {
    std::string masked = mask_upper(text);
    std::optional<std::size_t> start = find_word(masked, "TRUNCATE");
    // 8 is the length of TRUNCATE. Something must follow it, beginning with whitespace, so the
    // bare word is refused.
    if (!start || *start + 8 >= text.size() || whitespace_length_at(text, *start + 8) == 0) {
        return QueryResult::error("Bad TRUNCATE");
    }
    std::size_t from = *start + 8;
    while (std::size_t ws = whitespace_length_at(masked, from)) from += ws;
    // The word TABLE is optional: "TRUNCATE t" and "TRUNCATE TABLE t" read the same list.
    if (starts_with_keyword(std::string_view(masked).substr(from), "TABLE")) from += 5;
    TableList list = read_table_list(text, from);
    Resolved tables = resolve_tables(engine.store(), list.names);
    if (tables.missing) return QueryResult::error("Table '" + *tables.missing + "' not found");
    add_partitions(engine, tables);

    // Starts as the listed tables with their partitions and, with CASCADE, grows to take in the
    // tables that reference them.
    std::set<std::size_t> closing(tables.positions.begin(), tables.positions.end());
    for (std::size_t i = 0; i < tables.positions.size(); ++i) {
        // Follows references to any depth. If c references b and b references a, truncating a with
        // CASCADE takes a from `pending`, adds b, then from b adds c. A table already in `closing`
        // is not added again, so self-references and circles of keys come to an end.
        std::vector<std::size_t> pending = {tables.positions[i]};
        while (!pending.empty()) {
            std::size_t table = pending.back();
            pending.pop_back();
            for (const ForeignKeyDef& fk : engine.foreign_keys) {
                if (fk.parent_table != table || closing.count(fk.child_table) != 0) continue;
                if (!list.cascade) {
                    return QueryResult::error(
                        "Cannot truncate table '" + engine.store().tables[table].name +
                        "': referenced by foreign key constraint(s): " +
                        joined(outside_references(engine, table, closing)));
                }
                closing.insert(fk.child_table);
                pending.push_back(fk.child_table);
            }
        }
    }
    // Rows are touched only from here on, after the whole walk has passed, so a refusal leaves the
    // tables as they were. The count covers the tables reached through CASCADE as well.
    std::uint64_t removed = 0;
    for (std::size_t table : closing) removed += truncate_one(engine, table);
    return QueryResult::command("TRUNCATE TABLE", removed);
}

QueryResult vacuum_tables(Engine& engine, std::string_view text) {
    std::string masked = mask_upper(text);
    std::string_view rest = trim(masked);
    if (rest.rfind("VACUUM", 0) == 0) rest = trim(rest.substr(6));
    // Options may come in any order, so the passes repeat until one removes nothing: "ANALYZE FULL
    // t" loses ANALYZE in the first pass and FULL, which stands earlier in the option list, in the
    // second.
    for (bool removed = true; removed;) {
        removed = false;
        for (std::string_view option : {"FULL", "VERBOSE", "ANALYZE", "ANALYSE", "FREEZE"}) {
            if (starts_with_keyword(rest, option)) {
                rest = trim(rest.substr(option.size()));
                removed = true;
            }
        }
    }
    // `rest` is still a view into `masked`, so the distance between the two pointers is its
    // position. The same position in `text` gives the table name as the user wrote it.
    std::size_t offset = static_cast<std::size_t>(rest.data() - masked.data());
    std::vector<std::string_view> words = split_words(text.substr(offset));
    TableStore& store = engine.store();
    std::vector<std::size_t> targets;
    if (words.empty() || words[0] == ";") {
        // Without a name every live table is compacted; the slots of dropped tables are passed
        // over.
        for (std::size_t t = 0; t < store.tables.size(); ++t) {
            if (store.tables[t].live) targets.push_back(t);
        }
    } else {
        std::string_view name = words[0];
        while (!name.empty() && name.back() == ';') name.remove_suffix(1);
        std::optional<std::size_t> at = find_table_named(store, read_qualified_name(name).name);
        if (!at) return QueryResult::error("Table '" + to_upper_ascii(name) + "' not found");
        targets.push_back(*at);
    }
    std::uint64_t reclaimed = 0;
    for (std::size_t table : targets) {
        RowList& rows = store.rows[table];
        // A table with no dead slots is left alone, which spares the undo log a copy of the whole
        // table.
        if (std::none_of(rows.begin(), rows.end(), [](const RowSlot& row) { return !row.live; })) {
            continue;
        }
        // Compaction moves rows to other positions: the undo log keeps the whole table.
        capture_table(engine, table, TableCapture::Copy);
        std::size_t before = rows.size();
        // The live rows keep their order, and live_rows needs no change because only dead slots
        // go.
        rows.erase(std::remove_if(rows.begin(), rows.end(),
                                  [](const RowSlot& row) { return !row.live; }),
                   rows.end());
        reclaimed += before - rows.size();
        // Live rows behind a dead slot have moved: with the slots live, dead, live, the last row
        // goes from position 2 to 1. Key structures built before that must not be used again.
        if (before != rows.size()) engine.key_indexes.invalidate(table);
    }
    return QueryResult::command("VACUUM — reclaimed " + std::to_string(reclaimed) + " rows");
}

}  // namespace kivdb
