// Sequences: named 64-bit counters kept in the Engine, and the arithmetic of handing out their
// values. Pure record operations here; the statements live in schema/sequences.cpp and the
// NEXTVAL/CURRVAL/SETVAL functions in expr/functions/sequence.cpp.
//
// A sequence remembers the last value it handed out (`last_value`) and whether it has handed
// one out since it was created or restarted (`is_called`); until then NEXTVAL returns
// `last_value` itself. This keeps every computation inside the 64-bit range: a start value at
// either limit needs no "start minus increment" that might not exist.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace kivdb {

inline constexpr std::int64_t kSequenceMax = std::numeric_limits<std::int64_t>::max();

struct SequenceDef {
    std::string name;  // lower-cased, unique in the list
    std::int64_t last_value = 1;
    std::int64_t increment = 1;  // never 0
    std::int64_t min_value = 1;
    std::int64_t max_value = kSequenceMax;
    std::int64_t start = 1;  // what RESTART without a number goes back to
    bool is_called = false;
    bool cycle = false;
    // Tells a sequence from an earlier one of the same name (dropped and created again).
    std::uint64_t incarnation = 0;
    // OWNED BY table.column (lower-cased names), empty when owned by nothing: dropping the
    // table drops the sequence.
    std::string owner_table;
    std::string owner_column;

    // The last value handed out; before the first NEXTVAL, the start value minus the increment
    // (held at the 64-bit limit when that difference does not exist).
    std::int64_t current_value() const;
};

// The options of CREATE SEQUENCE, read from the upper-cased options text.
struct SequenceOptions {
    std::int64_t start = 1;
    std::int64_t increment = 1;
    std::int64_t min_value = 1;
    std::int64_t max_value = kSequenceMax;
    bool cycle = false;
};
SequenceOptions parse_sequence_options(std::string_view upper_options);

// A new sequence positioned so that its first NEXTVAL gives the start value.
SequenceDef make_sequence(std::string name, const SequenceOptions& options);

// The sequence named `name` (compared lower-cased), or null.
SequenceDef* find_sequence(std::vector<SequenceDef>& sequences, std::string_view name);
const SequenceDef* find_sequence(const std::vector<SequenceDef>& sequences, std::string_view name);

// The value the next NEXTVAL hands out, or "Sequence '{}' reached maximum/minimum value {}"
// (named `shown_name`) when the limit is passed without CYCLE. Does not change the sequence.
Result<std::int64_t> next_sequence_value(const SequenceDef& sequence, std::string_view shown_name);

// A statement that, run after the sequence exists, gives it its present position:
// "SELECT SETVAL('s', 42)" (or with ", false" before its first NEXTVAL).
std::string sequence_position_statement(const SequenceDef& sequence);
// "CREATE SEQUENCE s START WITH .. INCREMENT BY .. MINVALUE .. MAXVALUE .. [CYCLE]".
std::string sequence_create_statement(const SequenceDef& sequence);

// ROLLBACK: the list becomes `image` again, but a sequence that lives on in `live` keeps its
// counter there: values handed out are never given back.
void restore_sequence_list(std::vector<SequenceDef>& live, const std::vector<SequenceDef>& image);

// Position statements for the sequences of `now` whose counter is not where `before` has it
// (a sequence missing from `before` counts as moved once it is off its start).
std::vector<std::string> moved_sequence_statements(const std::vector<SequenceDef>& now,
                                                   const std::vector<SequenceDef>& before);

// The name a sequence function argument refers to: trimmed, a trailing "::regclass" dropped,
// single and then double quotes removed from either end.
std::string_view sequence_argument_name(std::string_view argument);

// Names given to CREATE SEQUENCE: letters, digits, "_", "$" and "." (schema prefix) only, so a
// name always reads back from the statements the log holds.
bool is_valid_sequence_name(std::string_view name);

}  // namespace kivdb
