// The row-count cap of one configured table (SET kivpound_*): after `kivpound_threshold`
// stored rows the oldest are evicted down to half of it, and in hash mode each evicted batch
// is linked into the archive chain.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kivdb {

class Engine;

// Counts `stored` rows that an INSERT put into `table` and runs the cap when they reach the
// threshold. The cap moves row positions, so it runs only for a statement of its own outside
// a transaction, where no undo entry or enclosing statement still refers to a position; a
// count reached elsewhere waits for the next such INSERT.
void count_capped_rows(Engine& engine, std::size_t table, std::uint64_t stored);

// Evicts the oldest live rows of `table` until it keeps kivpound_threshold / 2 slots, archives
// or chains them by kivpound_mode, and compacts the row list.
void enforce_row_cap(Engine& engine, std::size_t table);

}  // namespace kivdb
