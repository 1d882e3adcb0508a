// The changes one statement has made to rows, so that a statement that fails part-way can be
// put back exactly as it was: every modifying statement is all or nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lib/value.h"

namespace kivdb {

class Engine;

class RowJournal {
public:
    // A row slot was appended at the end of `table` (and counted live).
    void appended(std::size_t table) { entries_.push_back({Kind::Appended, table, 0, 0, {}}); }
    // The live row at `row` was marked dead (and uncounted).
    void killed(std::size_t table, std::size_t row) {
        entries_.push_back({Kind::Killed, table, row, 0, {}});
    }
    // The live row at `row` had these values before it was overwritten.
    void overwritten(std::size_t table, std::size_t row, std::vector<Value> old_values) {
        entries_.push_back({Kind::Overwritten, table, row, 0, std::move(old_values)});
    }
    // A SERIAL column's counter held `old_next` before the statement moved it.
    void serial_moved(std::size_t table, std::size_t column, std::uint64_t old_next) {
        entries_.push_back({Kind::Serial, table, column, old_next, {}});
    }

    // Puts every recorded change back, newest first, and lets the key structures of the
    // touched tables rebuild. The journal is empty afterwards.
    void revert(Engine& engine);
    bool empty() const { return entries_.empty(); }

private:
    enum class Kind : std::uint8_t { Appended, Killed, Overwritten, Serial };
    struct Entry {
        Kind kind;
        std::size_t table;
        std::size_t position;  // row, or column for Serial
        std::uint64_t old_next;
        std::vector<Value> old_values;
    };
    std::vector<Entry> entries_;
};

}  // namespace kivdb
