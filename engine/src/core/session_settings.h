// Engine-wide statement settings changed by SET, RESET and DISCARD and read by the entry.
#pragma once

#include <cstdint>
#include <string>

namespace kivdb {

// Which rows the row-count cap keeps when a watched table outgrows its threshold.
enum class KivpoundMode : std::uint8_t { Disk = 0, Garbage = 1, Hash = 2 };

// One set of settings for the whole engine: a SET on one connection is seen by all. Only the
// row cap's (kivpound_*) are logged, as they decide which rows the log replays to; every other
// one returns to its start-up value at the next start.
struct SessionSettings {
    std::uint64_t max_result_rows = 500000;  // row cap of the common exit; 0 = no cap
    std::uint64_t max_query_time_sec = 300;  // a statement running longer is canceled; 0 = none
    // Working memory a statement's intermediate rows may hold, in MiB; 0 = no limit.
    std::uint64_t max_statement_memory_mb = 64;
    bool serveroutput = false;               // DBMS_OUTPUT lines also go to standard error
    bool migration_enabled = true;
    bool kivpound_enabled = false;
    KivpoundMode kivpound_mode = KivpoundMode::Hash;
    std::uint64_t kivpound_threshold = 10000;
    std::string kivpound_table = "history";
};

}  // namespace kivdb
