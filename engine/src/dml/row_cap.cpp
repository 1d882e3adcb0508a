// The row-count cap: eviction, the archive modes, compaction, and the log records that let
// replay repeat them.
#include "dml/row_cap.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/calendar.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "crypto/archive_chain.h"
#include "crypto/hex.h"
#include "state/engine.h"

namespace kivdb {
namespace {

// Keeps one configured table below a row threshold by marking its oldest live rows dead and then
// erasing the dead slots. An INSERT's count leads to the cap run, which logs an eviction record
// first, evicts, links a hash-mode batch into the archive chain, updates the totals and compacts.
// Effects that replaying the INSERT would not reproduce are written as text records starting with
// these prefixes, and the replay functions read them back through one dispatch table. The re-log
// writer emits the same records from the current state, so a change to a record's layout has to be
// made in its writer and its reader together.
constexpr std::string_view kEvictRecord = "KIVPOUND EVICT ";
constexpr std::string_view kCountRecord = "KIVPOUND COUNT ";
constexpr std::string_view kChainKeyRecord = "KIVPOUND CHAIN KEY ";
constexpr std::string_view kChainLinkRecord = "KIVPOUND CHAIN LINK ";
constexpr std::string_view kTotalsRecord = "KIVPOUND TOTALS ";

std::uint64_t unix_seconds() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // A clock set before 1970 gives a negative count, which would turn into a huge number when
    // cast to unsigned, so it reads as 0.
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

bool is_capped_table(const Engine& engine, std::size_t table) {
    const SessionSettings& s = engine.settings;
    return s.kivpound_enabled && iequals_ascii(engine.store().tables[table].name, s.kivpound_table);
}

// Lowest byte first, whatever the machine's own byte order, so the hashed bytes are the same
// everywhere: 258 is appended as 2, 1 and then six zeros. The cast to unsigned keeps a negative
// value's bit pattern and makes the shifts well defined.
void append_le64(std::vector<std::uint8_t>& out, std::int64_t value) {
    const auto bits = static_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

// Logs `text` after the running INSERT's own record, for an effect that replaying that record
// does not reproduce: it is appended although the INSERT already stands in the log, and settles
// or leaves with the INSERT's records.
Status record_cap_effect(Engine& engine, std::string_view text) {
    StatementLog* log = engine.statement_log.get();
    if (log == nullptr) return ok_status();
    Result<LogTicket> ticket = log->append(text);
    if (!ticket.ok()) return Error{ticket.error()};
    // With no statement frame there is nobody to settle the ticket later, so it is settled at
    // once; otherwise it joins the innermost frame's tickets and shares their outcome.
    auto& frames = engine.statement().nesting.frames;
    if (frames.empty()) {
        log->settle(*ticket);
    } else {
        frames.back().tickets.push_back(*ticket);
    }
    return ok_status();
}

// Disk mode's record of an evicted row: its values' integer fields, in column order. The
// record is a comment, so replaying the log skips it (the eviction record does the work); a
// failed append does not keep the row.
void archive_to_log(Engine& engine, const RowSlot& row) {
    std::string text = "-- KIVPOUND ARCHIVE: ";
    for (std::size_t c = 0; c < row.width(); ++c) {
        if (c > 0) text += ',';
        text += std::to_string(row.view(c).int_val);
    }
    (void)record_cap_effect(engine, text);
}

std::uint64_t live_rows(const RowList& rows) {
    return static_cast<std::uint64_t>(
        std::count_if(rows.begin(), rows.end(), [](const RowSlot& r) { return r.live; }));
}

// Marks the first `count` live rows of `table` dead, archiving or hashing each by `mode`.
void evict_oldest(Engine& engine, std::size_t table, std::uint64_t count, KivpoundMode mode,
                  std::vector<std::uint8_t>& hashed) {
    TableStore& store = engine.store();
    RowList& rows = store.rows[table];
    std::uint64_t evicted = 0;
    // Rows are appended at the end of the list, so walking from the front meets the oldest first.
    // Dead slots are passed over without counting: with slots dead, live, live and a count of 1,
    // only the second slot is evicted. The walk ends early when the live rows run out.
    for (std::size_t i = 0; i < rows.size() && evicted < count; ++i) {
        RowSlot& row = rows[i];
        if (!row.live) continue;
        if (mode == KivpoundMode::Disk) archive_to_log(engine, row);
        if (mode == KivpoundMode::Hash) {
            // Cells go into one buffer for the whole batch, row after row and in column order, so
            // the batch hash depends on the order of eviction.
            for (std::size_t c = 0; c < row.width(); ++c) append_le64(hashed, row.view(c).int_val);
        }
        row.live = false;
        if (store.tables[table].live_rows > 0) --store.tables[table].live_rows;
        ++evicted;
    }
}

// Removes every dead slot of the table; the count starts again from the rows kept.
void compact(Engine& engine, std::size_t table) {
    // Erasing shifts the rows behind each dead slot to lower positions, so any position taken
    // before this call is stale afterwards. That is why the key indexes of the table are
    // invalidated here.
    RowList& rows = engine.store().rows[table];
    rows.erase(std::remove_if(rows.begin(), rows.end(), [](const RowSlot& r) { return !r.live; }),
               rows.end());
    engine.key_indexes.invalidate(table);
    // The rows kept count towards the next run: with a threshold of 100 and 50 rows left, the cap
    // is reached again after 50 more stored rows.
    engine.row_cap.rows_since_cap = rows.size();
}

std::optional<std::uint64_t> record_number(std::string_view text) {
    // Without a blank, find gives npos and min turns that into the whole text, so both "12" and
    // "12 FROM t" read as 12.
    const std::size_t end = std::min(text.find(' '), text.size());
    return parse_u64(text.substr(0, end));
}

// The `count` blank-separated numbers of a record's text after its prefix, or nothing.
std::optional<std::vector<std::uint64_t>> record_numbers(std::string_view text, std::size_t count) {
    std::vector<std::uint64_t> numbers;
    for (std::string_view word : split_words(text)) {
        const std::optional<std::uint64_t> number = parse_u64(word);
        if (!number) return std::nullopt;
        numbers.push_back(*number);
    }
    // Too many numbers are refused as well as too few, so callers may index the result up to
    // `count` without checking.
    if (numbers.size() != count) return std::nullopt;
    return numbers;
}

QueryResult bad_record(std::string_view text) {
    return QueryResult::error("malformed row cap record: " + std::string(text));
}

// --- the archive chain's records: its key, each link and the cap's totals, so that replay
// rebuilds the chain and the statistics an eviction left, which the rows alone do not give ---

std::string chain_key_record(const ArchiveChain& chain) {
    return std::string(kChainKeyRecord) + bytes_to_hex(chain.key);
}

std::string chain_link_record(const ArchiveBatch& batch) {
    // The order is rows, time, batch hash, chain hash; replay_chain_link picks the numbers out by
    // these places.
    return std::string(kChainLinkRecord) + std::to_string(batch.row_count) + " " +
           std::to_string(batch.created_at) + " " + std::to_string(batch.batch_hash) + " " +
           std::to_string(batch.chain_hash);
}

std::string totals_record(const RowCapCounters& cap) {
    return std::string(kTotalsRecord) + std::to_string(cap.rows_evicted_total) + " " +
           std::to_string(cap.runs);
}

// Links the evicted batch into the chain and logs the link (and the key, when this batch drew
// it); a link the log refuses is taken back, leaving the batch unlinked as a key that cannot be
// drawn does.
void link_evicted_batch(Engine& engine, ByteView hashed, std::uint64_t rows) {
    ArchiveChain& chain = engine.archive_chain;
    // The key flag and the head are kept from before the append, since they are what the way back
    // below restores when the log refuses a record.
    const bool had_key = chain.key_set;
    const std::uint64_t head = chain.head;
    if (!append_archive_batch(chain, hashed, rows, unix_seconds())) return;
    // The key is logged only with the batch that drew it, and ahead of that batch's link, so
    // replay has the key in place when the first link arrives.
    Status logged = had_key ? ok_status() : record_cap_effect(engine, chain_key_record(chain));
    if (logged) logged = record_cap_effect(engine, chain_link_record(chain.batches.back()));
    if (logged) return;
    chain.batches.pop_back();
    chain.head = head;
    chain.key_set = had_key;
}

QueryResult replay_count(Engine& engine, std::string_view text) {
    const std::optional<std::uint64_t> count = record_number(text.substr(kCountRecord.size()));
    if (!count) return bad_record(text);
    engine.row_cap.rows_since_cap = *count;
    return QueryResult::command("KIVPOUND COUNT");
}

QueryResult replay_eviction(Engine& engine, std::string_view text) {
    const std::string_view rest = text.substr(kEvictRecord.size());
    const std::optional<std::uint64_t> count = record_number(rest);
    // Searching an upper-cased copy accepts any letter case, while the name is cut from the
    // original text. Changing ASCII case keeps every position, so in "10 FROM items" the match at
    // 2 plus the 6 characters of " FROM " gives the name's start at 8.
    const std::size_t from = to_upper_ascii(rest).find(" FROM ");
    if (!count || from == std::string::npos) return bad_record(text);
    const std::string_view name = trim(rest.substr(from + 6));
    const std::optional<std::size_t> table = find_table_index(engine.store(), name);
    if (!table) return QueryResult::error("Table '" + std::string(name) + "' not found");
    std::vector<std::uint8_t> unused;
    // Garbage mode is passed whatever the setting says: the archive lines and chain links of the
    // original run stand in the log as records of their own and must not be produced a second
    // time.
    evict_oldest(engine, *table, *count, KivpoundMode::Garbage, unused);
    engine.row_cap.rows_evicted_total += *count;
    ++engine.row_cap.runs;
    compact(engine, *table);
    return QueryResult::command("KIVPOUND EVICT", *count);
}

QueryResult replay_chain_key(Engine& engine, std::string_view text) {
    const std::string_view hex = trim(text.substr(kChainKeyRecord.size()));
    ArchiveChain& chain = engine.archive_chain;
    // Two hex digits make one key byte, so the length has to match exactly; this check also keeps
    // the indexing in the loop within the text. A pair such as "1f" gives 1 * 16 + 15 = 31.
    if (hex.size() != chain.key.size() * 2) return bad_record(text);
    for (std::size_t i = 0; i < chain.key.size(); ++i) {
        const int high = hex_digit_value(hex[2 * i]);
        const int low = hex_digit_value(hex[2 * i + 1]);
        if (high < 0 || low < 0) return bad_record(text);
        chain.key[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    chain.key_set = true;
    return QueryResult::command("KIVPOUND CHAIN KEY");
}

QueryResult replay_chain_link(Engine& engine, std::string_view text) {
    const auto numbers = record_numbers(text.substr(kChainLinkRecord.size()), 4);
    if (!numbers) return bad_record(text);
    const auto& n = *numbers;
    // The hashes are taken from the record as they stand, not computed again, and the head moves
    // to this link's chain hash so that a batch appended after replay continues from it.
    engine.archive_chain.batches.push_back(
        {.batch_hash = n[2], .chain_hash = n[3], .row_count = n[0], .created_at = n[1]});
    engine.archive_chain.head = n[3];
    return QueryResult::command("KIVPOUND CHAIN LINK");
}

QueryResult replay_totals(Engine& engine, std::string_view text) {
    const auto numbers = record_numbers(text.substr(kTotalsRecord.size()), 2);
    if (!numbers) return bad_record(text);
    // The totals are assigned, not added, because the record carries the sums up to the point
    // where it was written.
    engine.row_cap.rows_evicted_total = (*numbers)[0];
    engine.row_cap.runs = (*numbers)[1];
    return QueryResult::command("KIVPOUND TOTALS");
}

// Pairs a record's prefix with the function that replays it. A new kind of record needs an entry
// in the table below, which both is_row_cap_record and the replay dispatch walk.
struct RowCapRecord {
    std::string_view prefix;
    QueryResult (*replay)(Engine& engine, std::string_view text);
};

constexpr RowCapRecord kRowCapRecords[] = {
    {kEvictRecord, replay_eviction},     {kCountRecord, replay_count},
    {kChainKeyRecord, replay_chain_key}, {kChainLinkRecord, replay_chain_link},
    {kTotalsRecord, replay_totals},
};

}  // namespace

void count_capped_rows(Engine& engine, std::size_t table, std::uint64_t stored) {
    if (stored == 0 || !is_capped_table(engine, table)) return;
    RowCapCounters& cap = engine.row_cap;
    cap.rows_since_cap += stored;
    const bool own_statement = !engine.replaying_log && !engine.transaction.in_transaction &&
                               engine.statement().nesting.depth() <= 1;
    // The count may already be well past the threshold, because rows stored by nested statements
    // or inside a transaction are counted without running the cap; hence the test is "at least"
    // and not "equal".
    if (own_statement && cap.rows_since_cap >= engine.settings.kivpound_threshold) {
        enforce_row_cap(engine, table);
    }
}

void enforce_row_cap(Engine& engine, std::size_t table) {
    const RowList& rows = engine.store().rows[table];
    // Integer division rounds down, so thresholds of 100 and 101 both keep 50.
    const std::uint64_t keep = engine.settings.kivpound_threshold / 2;
    if (rows.size() <= keep) return;
    // Capping at the live rows makes the logged number the number evict_oldest really marks, so
    // replay and the totals agree with it. A table of 100 slots, all live, under a threshold of
    // 100 evicts 50.
    const std::uint64_t evicting = std::min<std::uint64_t>(rows.size() - keep, live_rows(rows));
    const std::string record = std::string(kEvictRecord) + std::to_string(evicting) + " FROM " +
                               engine.store().tables[table].name;
    if (!record_cap_effect(engine, record)) return;
    const KivpoundMode mode = engine.settings.kivpound_mode;
    std::vector<std::uint8_t> hashed;
    evict_oldest(engine, table, evicting, mode, hashed);
    // A chain that cannot draw its key leaves the batch unlinked rather than keep the rows.
    if (mode == KivpoundMode::Hash) link_evicted_batch(engine, hashed, evicting);
    engine.row_cap.rows_evicted_total += evicting;
    ++engine.row_cap.runs;
    // Compaction comes last, as eviction works on the positions it moves.
    compact(engine, table);
}

std::string kivpound_enabled_text(bool enabled) {
    return enabled ? "SET kivpound_enabled = true" : "SET kivpound_enabled = false";
}

std::string_view kivpound_mode_name(KivpoundMode mode) {
    switch (mode) {
        case KivpoundMode::Disk:
            return "disk";
        case KivpoundMode::Garbage:
            return "garbage";
        case KivpoundMode::Hash:
            return "hash";
    }
    // Reached only by a value outside the enumerators, which is then named as hash mode.
    return "hash";
}

std::string kivpound_mode_text(KivpoundMode mode) {
    return "SET kivpound_mode = '" + std::string(kivpound_mode_name(mode)) + "'";
}

std::string kivpound_threshold_text(std::uint64_t threshold) {
    return "SET kivpound_threshold = " + std::to_string(threshold);
}

std::string kivpound_table_text(std::string_view table) {
    return "SET kivpound_table = '" + std::string(table) + "'";
}

void relog_row_cap(const Engine& engine, std::vector<std::string>& texts) {
    // A default-constructed settings object is the yardstick, so a setting left at its default
    // adds no line to the log.
    const SessionSettings defaults;
    const SessionSettings& s = engine.settings;
    if (s.kivpound_table != defaults.kivpound_table) {
        texts.push_back(kivpound_table_text(s.kivpound_table));
    }
    if (s.kivpound_threshold != defaults.kivpound_threshold) {
        texts.push_back(kivpound_threshold_text(s.kivpound_threshold));
    }
    if (s.kivpound_mode != defaults.kivpound_mode) {
        texts.push_back(kivpound_mode_text(s.kivpound_mode));
    }
    if (s.kivpound_enabled != defaults.kivpound_enabled) {
        texts.push_back(kivpound_enabled_text(s.kivpound_enabled));
    }
    if (engine.row_cap.rows_since_cap != 0) {
        // replay_count assigns this number, so it replaces whatever replay has counted by the time
        // it reaches the record.
        texts.push_back(std::string(kCountRecord) + std::to_string(engine.row_cap.rows_since_cap));
    }
    const ArchiveChain& chain = engine.archive_chain;
    if (chain.key_set) texts.push_back(chain_key_record(chain));
    // Links are written in chain order, oldest first, so the last one replayed leaves the head
    // where it stands now.
    for (const ArchiveBatch& batch : chain.batches) texts.push_back(chain_link_record(batch));
    if (engine.row_cap.rows_evicted_total != 0 || engine.row_cap.runs != 0) {
        texts.push_back(totals_record(engine.row_cap));
    }
}

bool is_row_cap_record(std::string_view keys) {
    // A plain, case-sensitive comparison is enough here because the caller passes upper-cased
    // text; the replay function below gets the record's own text and therefore ignores case.
    return std::any_of(std::begin(kRowCapRecords), std::end(kRowCapRecords),
                       [&](const RowCapRecord& record) { return keys.starts_with(record.prefix); });
}

QueryResult replay_row_cap_record(Engine& engine, std::string_view text) {
    for (const RowCapRecord& record : kRowCapRecords) {
        // The replay functions cut the prefix off by its length alone, relying on this match
        // having shown that the text is at least that long.
        if (istarts_with_ascii(text, record.prefix)) return record.replay(engine, text);
    }
    return bad_record(text);
}

}  // namespace kivdb
