// PURGE RECYCLEBIN and FLASHBACK TABLE ... TO BEFORE DROP. DROP TABLE keeps no copy of a table,
// so the recycle bin stays empty: a purge removes nothing and a restore finds nothing.
#include <algorithm>
#include <string>

#include "compat/compat_handlers.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// Takes the statement in both forms: positions are found in the upper-cased one and names are cut
// from the original.
QueryResult restore_table(Engine& engine, std::string_view text, std::string_view upper) {
    const std::size_t flashback = upper.find("FLASHBACK TABLE");
    const std::size_t from = flashback == std::string_view::npos ? 15 : flashback + 15;
    const std::size_t until = upper.find("TO BEFORE DROP", from);
    const std::size_t end = until == std::string_view::npos ? text.size() : until;
    // Taking the smaller of from and end keeps the start inside the text and the length from
    // wrapping below zero when the statement is shorter than its 15-byte prefix.
    const std::string name =
        to_lower_ascii(trim(text.substr(std::min(from, end), end - std::min(from, end))));
    std::optional<std::string> renamed;
    if (const std::size_t at = upper.find("RENAME TO"); at != std::string_view::npos) {
        renamed = to_lower_ascii(trim(strip_trailing_semicolons(trim(text.substr(at + 9)))));
    }
    auto& bin = engine.admin.recycle_bin;
    // Both sides are lower-cased, so the case used in the statement does not matter.
    const auto entry = std::find_if(bin.begin(), bin.end(), [&](const RecycleBinEntry& e) {
        return to_lower_ascii(e.former_name) == name;
    });
    if (entry == bin.end()) {
        return QueryResult::error("Table '" + name + "' not found in recycle bin");
    }
    // The slot name is copied out because erasing the entry invalidates the iterator, and the name
    // is still needed to find the table.
    const std::string slot_name = entry->slot_name;
    bin.erase(entry);
    const std::string target = renamed.value_or(name);
    TableStore& store = engine.store();
    for (std::size_t t = 0; t < store.tables.size(); ++t) {
        // A binned table is found by its slot name, then given the RENAME TO name, or its former
        // name without one, and marked live again.
        if (iequals_ascii(store.tables[t].name, slot_name)) {
            set_table_name(store.tables[t], target);
            store.tables[t].live = true;
            break;
        }
    }
    return QueryResult::command("FLASHBACK TABLE — '" + target + "' restored");
}

}  // namespace

QueryResult recycle_bin_statement(Engine& engine, std::string_view text) {
    const std::string upper = to_upper_ascii(text);
    if (!starts_with(upper, "PURGE")) return restore_table(engine, text, upper);
    // The count is taken before clearing because the reply reports how many entries were removed.
    const std::size_t purged = engine.admin.recycle_bin.size();
    engine.admin.recycle_bin.clear();
    return QueryResult::command("PURGE RECYCLEBIN", purged);
}

}  // namespace kivdb
