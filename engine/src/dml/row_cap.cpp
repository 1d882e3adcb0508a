// The row-count cap: eviction, the archive modes and compaction.
#include "dml/row_cap.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "core/text_util.h"
#include "crypto/archive_chain.h"
#include "state/engine.h"

namespace kivdb {
namespace {

std::uint64_t unix_seconds() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

bool is_capped_table(const Engine& engine, std::size_t table) {
    const SessionSettings& s = engine.settings;
    return s.kivpound_enabled && iequals_ascii(engine.store().tables[table].name, s.kivpound_table);
}

void append_le64(std::vector<std::uint8_t>& out, std::int64_t value) {
    const auto bits = static_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

// Disk mode's record of an evicted row: its values' integer fields, in column order. The
// record is a comment, so replaying the log skips it; a failed append does not keep the row.
void archive_to_log(Engine& engine, const RowSlot& row) {
    if (engine.statement_log == nullptr) return;
    std::string text = "-- KIVPOUND ARCHIVE: ";
    for (std::size_t c = 0; c < row.width(); ++c) {
        if (c > 0) text += ',';
        text += std::to_string(row.view(c).int_val);
    }
    if (Result<LogTicket> ticket = engine.statement_log->append(text)) {
        engine.statement_log->settle(*ticket);
    }
}

void compact(Engine& engine, std::size_t table) {
    RowList& rows = engine.store().rows[table];
    rows.erase(std::remove_if(rows.begin(), rows.end(), [](const RowSlot& r) { return !r.live; }),
               rows.end());
    engine.key_indexes.invalidate(table);
}

}  // namespace

void count_capped_rows(Engine& engine, std::size_t table, std::uint64_t stored) {
    if (stored == 0 || !is_capped_table(engine, table)) return;
    RowCapCounters& cap = engine.row_cap;
    cap.rows_since_cap += stored;
    const bool own_statement =
        !engine.transaction.in_transaction && engine.statement().nesting.depth() <= 1;
    if (own_statement && cap.rows_since_cap >= engine.settings.kivpound_threshold) {
        enforce_row_cap(engine, table);
    }
}

void enforce_row_cap(Engine& engine, std::size_t table) {
    TableStore& store = engine.store();
    RowList& rows = store.rows[table];
    const std::uint64_t keep = engine.settings.kivpound_threshold / 2;
    if (rows.size() <= keep) return;
    const std::uint64_t target = rows.size() - keep;
    const KivpoundMode mode = engine.settings.kivpound_mode;
    std::vector<std::uint8_t> evicted_bytes;
    std::uint64_t evicted = 0;
    for (std::size_t i = 0; i < rows.size() && evicted < target; ++i) {
        RowSlot& row = rows[i];
        if (!row.live) continue;
        if (mode == KivpoundMode::Disk) archive_to_log(engine, row);
        if (mode == KivpoundMode::Hash) {
            for (std::size_t c = 0; c < row.width(); ++c) {
                append_le64(evicted_bytes, row.view(c).int_val);
            }
        }
        row.live = false;
        if (store.tables[table].live_rows > 0) --store.tables[table].live_rows;
        ++evicted;
    }
    // A chain that cannot draw its key leaves the batch unlinked rather than keep the rows.
    if (mode == KivpoundMode::Hash) {
        (void)append_archive_batch(engine.archive_chain, evicted_bytes, evicted, unix_seconds());
    }
    engine.row_cap.rows_evicted_total += evicted;
    ++engine.row_cap.runs;
    compact(engine, table);
    engine.row_cap.rows_since_cap = rows.size();
}

}  // namespace kivdb
