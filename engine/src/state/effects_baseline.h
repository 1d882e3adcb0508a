// Where a statement (or a routine's transaction) starts from: the row-effects capture compares
// the engine with it afterwards. Plain records, so that the per-statement watches kept beside
// the statement nesting can hold one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kivdb {

struct SequencePosition {
    std::string name;
    std::int64_t last_value = 0;
    bool is_called = false;
    bool operator==(const SequencePosition&) const = default;
};

struct EffectsBaseline {
    std::size_t undo_mark = 0;    // the running transaction's undo-log length
    std::size_t table_slots = 0;  // table slots of the current database
    std::vector<SequencePosition> sequences;
};

}  // namespace kivdb
