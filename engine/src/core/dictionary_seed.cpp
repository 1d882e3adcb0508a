// The dictionary every engine starts with: one session, the parameters, SGA, redo groups.
#include "core/dictionary_seed.h"

namespace kivdb {

namespace {

// Builds the dictionary's starting contents from literals, measuring nothing on the host. Two
// helpers supply the parameter list and the statistics map; make_dictionary_seed fills in the rest
// and returns everything by value, so callers share no state. Entries are brace-initialized by
// position, so reordering a struct's fields can move a value into a neighbour of the same type.
std::vector<ParameterEntry> seeded_parameters() {
    return {
        {"db_name", "veltra", "Database name"},
        {"db_block_size", "8192", "Default block size in bytes"},
        {"compatible", "1.4.0", "VELTRA compatibility version"},
        {"open_cursors", "300", "Max open cursors per session"},
        {"processes", "300", "Max OS processes"},
        {"sessions", "472", "Max concurrent sessions"},
        {"sga_target", "0", "Auto SGA target (0=manual)"},
        {"pga_aggregate_target", "0", "Auto PGA target (0=manual)"},
        {"undo_retention", "900", "Undo retention in seconds"},
        {"optimizer_mode", "ALL_ROWS", "Optimizer mode"},
        {"cursor_sharing", "EXACT", "Cursor sharing mode"},
        {"nls_language", "AMERICAN", "National language"},
        {"nls_territory", "AMERICA", "Territory"},
        {"nls_date_format", "DD-MON-RR", "Date format"},
        {"recyclebin", "ON", "Recycle bin enabled"},
        {"result_cache_mode", "MANUAL", "Result cache mode"},
        {"encryption_wallet_location", "/var/lib/veltra/wallet", "TDE wallet path"},
    };
}

// Enters every listed counter at zero, so a lookup by name finds it before anything is counted.
// The map iterates in name order, not in the order written here.
std::map<std::string, std::uint64_t> zeroed_statistics() {
    std::map<std::string, std::uint64_t> statistics;
    for (const char* name :
         {"execute count", "parse count (total)", "session logical reads", "physical reads",
          "physical writes", "redo size", "bytes sent via SQL*Net to client",
          "bytes received via SQL*Net from client", "user commits", "user rollbacks",
          "sorts (memory)", "sorts (disk)", "table scan rows gotten", "db block gets",
          "consistent gets"}) {
        statistics.emplace(name, 0);
    }
    return statistics;
}

}  // namespace

DictionarySeed make_dictionary_seed() {
    DictionarySeed seed;
    // The two empty strings are the SQL text and wait event; the closing 1 and 0 are session id
    // and serial.
    seed.sessions.push_back({"admin", "ACTIVE", "", "", "idle", "veltra", "localhost", 1, 0});
    seed.parameters = seeded_parameters();
    seed.sga_components = {{"Fixed Size", 2097152},
                           {"Variable Size", 67108864},
                           {"Database Buffers", 134217728},
                           {"Redo Buffers", 7340032}};
    seed.instance_name = "veltra";
    // Positions are status, sequence, group, megabytes: group 1 is current at sequence 1, groups 2
    // and 3 are at sequence 0.
    seed.redo_log_groups = {{"CURRENT", 1, 1, 50}, {"INACTIVE", 0, 2, 50}, {"INACTIVE", 0, 3, 50}};
    seed.system_statistics = zeroed_statistics();
    return seed;
}

}  // namespace kivdb
