// The row-count cap of one configured table (SET kivpound_*): after `kivpound_threshold`
// stored rows the oldest are evicted down to half of it, and in hash mode each evicted batch
// is linked into the archive chain. The settings and each eviction are logged, so replay puts
// the table back as the cap left it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/query_result.h"
#include "core/session_settings.h"

namespace kivdb {

class Engine;

// Counts `stored` rows that an INSERT put into `table` and runs the cap when they reach the
// threshold. The cap moves row positions, so it runs only for a statement of its own outside
// a transaction, where no undo entry or enclosing statement still refers to a position; a
// count reached elsewhere waits for the next such INSERT. Replay counts and leaves the
// evictions to their own records.
void count_capped_rows(Engine& engine, std::size_t table, std::uint64_t stored);

// Evicts the oldest live rows of `table` until it keeps kivpound_threshold / 2 slots, archives
// or chains them by kivpound_mode, and compacts the row list. The eviction is logged first
// ("KIVPOUND EVICT n FROM table"); when the log refuses it nothing changes and the next
// qualifying INSERT tries again.
void enforce_row_cap(Engine& engine, std::size_t table);

// The canonical SET statement of each setting: its command tag, the text logged for it and
// the text re-logged after a checkpoint.
std::string kivpound_enabled_text(bool enabled);
std::string kivpound_mode_text(KivpoundMode mode);
std::string kivpound_threshold_text(std::uint64_t threshold);
std::string kivpound_table_text(std::string_view table);
std::string_view kivpound_mode_name(KivpoundMode mode);

// Re-log writer: the SET statements of the settings that differ from their defaults,
// "KIVPOUND COUNT n" with the rows counted since the last cap run, so the cap resumes where it
// stood, and the archive chain's key and links and the cap's totals as the records below.
void relog_row_cap(const Engine& engine, std::vector<std::string>& texts);

// Whether `keys` (upper-cased) is one of the cap's own log records, which only replay runs.
bool is_row_cap_record(std::string_view keys);

// Replays one of the cap's records: "KIVPOUND EVICT n FROM table" (the n oldest live rows
// evicted, the table compacted, the count set to the rows left, the totals counting the run),
// "KIVPOUND COUNT n", "KIVPOUND CHAIN KEY <32 hex digits>" (the archive chain's key),
// "KIVPOUND CHAIN LINK rows unix_seconds batch_hash chain_hash" (a batch linked in hash mode,
// logged after its eviction) or "KIVPOUND TOTALS rows_evicted runs" (re-logged after a
// checkpoint). A malformed record fails with "malformed row cap record: {}".
QueryResult replay_row_cap_record(Engine& engine, std::string_view text);

}  // namespace kivdb
