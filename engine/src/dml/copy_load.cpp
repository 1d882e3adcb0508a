// COPY FROM into a table: rows are converted, checked and stored straight into the table store
// under one journal, then logged in batches as INSERT statements, or as the rows stored when
// storing them drew volatile values.
#include "dml/copy_load.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/error_fields.h"
#include "core/text_util.h"
#include "core/volatile_draws.h"
#include "dml/copy_format.h"
#include "dml/copy_read_ahead.h"
#include "dml/deferred_constraints.h"
#include "dml/insert.h"
#include "dml/row_effects_record.h"
#include "dml/trigger_firing.h"
#include "dml/value_input.h"
#include "dml/write_context.h"
#include "schema/generated_columns.h"
#include "schema/partitions.h"
#include "schema/table_constraints.h"
#include "state/engine.h"
#include "state/statement_nesting.h"

namespace kivdb {

namespace {

// A logged INSERT carries at most this many rows and, unless one row alone is longer, at most
// this many bytes: far within the log's record limit, small enough for replay to parse a few
// ahead without holding much memory, and few enough for a large load that the log writes and
// frees few buffers.
constexpr std::size_t kLogBatchRows = 4096;
constexpr std::size_t kLogBatchBytes = 256 * 1024;

struct LoadTarget {
    std::size_t table = 0;
    std::vector<std::size_t> positions;  // the table column of each data field
    std::string insert_prefix;           // "INSERT INTO t (a, b) VALUES "
};

// A table or column name as the logged INSERT must write it to read back the same: a plain word
// as it is (names are matched in any case, and replay's bulk path reads plain words), anything
// else quoted, its quotes doubled.
std::string logged_name(std::string_view name) {
    const auto word_byte = [](char c) {
        return is_ascii_alpha(c) || is_ascii_digit(c) || c == '_';
    };
    if (!name.empty() && !is_ascii_digit(name.front()) &&
        std::all_of(name.begin(), name.end(), word_byte)) {
        return std::string(name);
    }
    std::string out = "\"";
    for (const char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

}  // namespace

Result<std::vector<std::size_t>> copy_column_positions(const Engine& engine, std::size_t table,
                                                       const std::vector<std::string>& names) {
    const TableDef& def = engine.store().tables[table];
    std::vector<std::size_t> positions;
    for (std::size_t c = 0; c < def.columns.size() && names.empty(); ++c) {
        if (!is_generated_column(engine, table, c)) positions.push_back(c);
    }
    for (const std::string& name : names) {
        std::optional<std::size_t> at = find_column_index(def, name);
        if (!at) {
            return Error{"column \"" + name + "\" of relation \"" + def.name + "\" does not exist"};
        }
        if (std::find(positions.begin(), positions.end(), *at) != positions.end()) {
            return Error{"column \"" + name + "\" specified more than once"};
        }
        if (is_generated_column(engine, table, *at)) {
            return Error{
                with_detail("column \"" + def.columns[*at].name + "\" is a generated column",
                            "Generated columns cannot be used in COPY.")};
        }
        positions.push_back(*at);
    }
    return positions;
}

namespace {

Result<LoadTarget> resolve_target(const Engine& engine, const CopyStatement& statement) {
    std::optional<std::size_t> table = find_table_index(engine.store(), statement.table);
    if (!table) return Error{"COPY FROM: table '" + statement.table + "' not found"};
    const TableDef& def = engine.store().tables[*table];
    LoadTarget target;
    target.table = *table;
    Result<std::vector<std::size_t>> positions =
        copy_column_positions(engine, *table, statement.columns);
    if (!positions) return Error{positions.error()};
    target.positions = std::move(*positions);
    target.insert_prefix = "INSERT INTO " + logged_name(def.name) + " (";
    for (std::size_t i = 0; i < target.positions.size(); ++i) {
        if (i > 0) target.insert_prefix += ", ";
        target.insert_prefix += logged_name(def.columns[target.positions[i]].name);
    }
    target.insert_prefix += ") VALUES ";
    return target;
}

Result<GivenRow> given_row(const TableDef& def, const LoadTarget& target, const CopyRow& row) {
    GivenRow given(def.columns.size());
    const Status converted = convert_copy_fields(
        def.columns, target.positions, row,
        [&given](std::size_t column, Value value) { given[column] = std::move(value); });
    if (!converted) return Error{converted.error()};
    return given;
}

// The log texts of the stored rows: multi-row INSERTs of the fields as the data gave them.
class LogBatches {
  public:
    explicit LogBatches(std::string prefix) : prefix_(std::move(prefix)) {}

    void add(const CopyRow& row) {
        const std::size_t row_at = current_.size();
        if (rows_ == 0) {
            current_ = prefix_;
        } else {
            current_ += ", ";
        }
        current_.push_back('(');
        for (std::size_t i = 0; i < row.fields.size(); ++i) {
            if (i > 0) current_ += ", ";
            append_literal(row.fields[i]);
        }
        current_.push_back(')');
        if (rows_ > 0 && current_.size() > kLogBatchBytes) {
            // The row does not fit beside the batch's rows: it opens the next batch.
            const std::string row_text = current_.substr(row_at + 2);
            current_.resize(row_at);
            close();
            current_ = prefix_;
            current_ += row_text;
        }
        if (++rows_ >= kLogBatchRows || current_.size() >= kLogBatchBytes) close();
    }

    std::vector<std::string> finish() {
        close();
        return std::move(texts_);
    }

  private:
    void append_literal(const std::optional<std::string>& field) {
        if (!field) {
            current_ += "NULL";
            return;
        }
        current_.push_back('\'');
        std::string_view rest = *field;
        // Runs without a quote are copied whole; each quote is doubled.
        for (std::size_t quote = rest.find('\''); quote != std::string_view::npos;
             quote = rest.find('\'')) {
            current_.append(rest.substr(0, quote + 1));
            current_.push_back('\'');
            rest.remove_prefix(quote + 1);
        }
        current_.append(rest);
        current_.push_back('\'');
    }

    // The closed text moves to the list; the next one starts in a buffer sized like it, so a
    // batch is built without growing its buffer on the way.
    void close() {
        if (rows_ == 0) return;
        const std::size_t size = current_.size();
        texts_.push_back(std::move(current_));
        current_ = std::string();
        current_.reserve(size + size / 4);
        rows_ = 0;
    }

    std::string prefix_;
    std::string current_;
    std::size_t rows_ = 0;
    std::vector<std::string> texts_;
};

// The log texts of every row of the data, read in a pass of their own; `stop` ends the pass
// early (the texts are not wanted then).
std::vector<std::string> log_texts(const CopyStatement& statement, const LoadTarget& target,
                                   std::string_view data, const std::atomic<bool>& stop) {
    LogBatches batches(target.insert_prefix);
    CopyReader reader(data, statement.options);
    std::optional<CopyDataError> data_error;
    CopyRow row;
    while (!stop.load(std::memory_order_relaxed) && reader.next(row, data_error)) batches.add(row);
    return batches.finish();
}

// Data from this size on has its log texts built on a thread of their own while the rows are
// stored; below it a thread costs more than it saves.
constexpr std::size_t kConcurrentTextsBytes = 256 * 1024;

// The log texts of a load, built beside the storing of its rows. The building thread reads only
// the data and the statement, which outlive it. Its texts are its own allocations, so their
// fresh pages are faulted in beside the storing, not on the storing thread; the log hands their
// pages back once it has written them (see wal_finish_write).
class ConcurrentLogTexts {
  public:
    ConcurrentLogTexts(const CopyStatement& statement, const LoadTarget& target,
                       std::string_view data)
        : statement_(statement), target_(target), data_(data) {
        if (data.size() < kConcurrentTextsBytes) return;
        try {
            worker_ =
                std::thread([this] { texts_ = log_texts(statement_, target_, data_, stop_); });
        } catch (const std::system_error&) {
            // No thread to be had (a process limit): the texts are built after the rows.
        }
    }
    ~ConcurrentLogTexts() {
        stop_ = true;
        if (worker_.joinable()) worker_.join();
    }
    ConcurrentLogTexts(const ConcurrentLogTexts&) = delete;
    ConcurrentLogTexts& operator=(const ConcurrentLogTexts&) = delete;

    // The texts of every row (built here when no thread was started).
    std::vector<std::string> take() {
        if (!worker_.joinable()) return log_texts(statement_, target_, data_, stop_);
        worker_.join();
        return std::move(texts_);
    }

  private:
    const CopyStatement& statement_;
    const LoadTarget& target_;
    std::string_view data_;
    std::atomic<bool> stop_ = false;
    std::vector<std::string> texts_;
    std::thread worker_;
};

Error line_error(const std::string& table, std::size_t line, const std::string& reason) {
    return Error{"COPY " + table + ", line " + std::to_string(line) + ": " + reason};
}

Status log_batches(Engine& engine, std::vector<std::string> texts) {
    const bool any = !texts.empty();
    const Status logged = record_statement_texts(engine, std::move(texts));
    if (!logged) return Error{"WAL write failed: " + logged.error() + " — operation aborted"};
    if (any && !engine.statement().nesting.frames.empty()) {
        engine.statement().nesting.frames.back().may_checkpoint = true;
    }
    return ok_status();
}

// The records of a load. Its batches as INSERT texts replay to the same rows while storing
// them drew no volatile value; one that did (a column default of now() or gen_random_uuid(), a
// trigger's clock call) is logged as the rows it stored, read from the undo log, so that replay
// puts back the values the load drew instead of drawing new ones. A load that drew and whose
// rows cannot be taken (a trigger that created a table) is refused: its texts would replay to
// other values.
Result<std::vector<std::string>> load_records(const Engine& engine, const EffectsBaseline& baseline,
                                              std::uint64_t draws_at_start,
                                              ConcurrentLogTexts& texts) {
    if (volatile_draws() == draws_at_start) return texts.take();
    std::optional<RowEffects> effects = capture_row_effects(engine, baseline);
    if (!effects) {
        return Error{
            "COPY drew volatile values while changing more than rows, which the log "
            "cannot keep as they were drawn"};
    }
    std::vector<std::string> records;
    records.push_back(encode_row_effects(*effects));
    return records;
}

// The data's lines, an upper bound of its rows.
std::size_t line_count(std::string_view data) {
    return static_cast<std::size_t>(std::count(data.begin(), data.end(), '\n')) + 1;
}

// Room for `lines` rows in the table's row list and key structures, so that a large load does
// not grow and rehash them again and again. A table whose rows go to partitions is left alone.
void presize_for(Engine& engine, std::size_t table, std::size_t lines) {
    if (!partition_tables(engine, table).empty()) return;
    RowList& rows = engine.store().rows[table];
    rows.reserve(rows.size() + lines);
    engine.key_indexes.reserve(engine.store(), table, table_key_sets(engine, table), lines);
}

// Stores every row of the data (at most `lines` rows); on failure the caller reverts the
// context's journal.
Result<std::uint64_t> store_rows(WriteContext& ctx, const CopyStatement& statement,
                                 const LoadTarget& target, std::string_view data,
                                 std::size_t lines) {
    CopyReader reader(data, statement.options);
    std::optional<CopyDataError> data_error;
    std::uint64_t stored = 0;
    const std::string& table = statement.table;
    // Each row stored on this road is noted as an INSERT notes it; noted in place, the list is
    // not copied as it grows.
    ctx.written_rows.reserve(lines);
    CopyRow row;
    while (reader.next(row, data_error)) {
        if (Status within = ctx.engine.statement().budget.tick(); !within)
            return Error{within.error()};
        Result<GivenRow> given = given_row(ctx.engine.store().tables[target.table], target, row);
        if (!given) return line_error(table, row.line, given.error());
        Result<std::vector<Value>> values = complete_row(ctx, std::move(*given));
        if (!values) return line_error(table, row.line, values.error());
        const Status placed = place_new_row(ctx, std::move(*values));
        if (!placed) return line_error(table, row.line, placed.error());
        ++stored;
    }
    if (data_error) return line_error(table, data_error->line, data_error->message);
    return stored;
}

// Column types whose reading from a field depends on nothing but the field and the column.
constexpr ValueType kReadAheadTypes[] = {
    ValueType::Integer, ValueType::SmallInt, ValueType::BigInt, ValueType::Boolean,
    ValueType::Text,    ValueType::Varchar,  ValueType::Char};

bool read_ahead_type(ValueType type) {
    return std::find(std::begin(kReadAheadTypes), std::end(kReadAheadTypes), type) !=
           std::end(kReadAheadTypes);
}

// Whether the data's rows may be read and converted on a thread ahead of their storing: a
// large load whose fields give every column of a plain table, so that each row is complete as
// read and nothing run while rows are stored (triggers, checks, references, routing to
// partitions) could see or change what the reading does.
bool may_read_ahead(const Engine& engine, const LoadTarget& target, std::string_view data) {
    if (data.size() < kConcurrentTextsBytes) return false;
    const TableDef& def = engine.store().tables[target.table];
    if (target.positions.size() != def.columns.size()) return false;
    for (const ColumnDef& column : def.columns) {
        if (!read_ahead_type(column.value_type)) return false;
    }
    for (const TriggerTiming timing : {TriggerTiming::Before, TriggerTiming::After}) {
        if (has_triggers(engine, target.table, timing, TriggerEvent::Insert)) return false;
    }
    for (const IndexDef& index : engine.index_defs) {
        if (index.table == target.table && index.is_check()) return false;
    }
    for (const ForeignKeyDef& key : engine.foreign_keys) {
        if (key.child_table == target.table) return false;
    }
    return partition_tables(engine, target.table).empty();
}

// How many rows ahead of the one being stored the key slots of a converted row are asked for:
// far enough for memory to answer while the rows between are stored. The row's values are asked
// for as far again before that, since hashing its key reads them.
constexpr std::size_t kPrefetchRows = 8;

// Asks the cache for the values of a converted row: the reading thread wrote them on another
// core, and every row's key is hashed and its values encoded from them.
void prefetch_values(const std::vector<Value>& row) {
    const auto* bytes = reinterpret_cast<const char*>(row.data());
    constexpr std::size_t kCacheLine = 64;
    for (std::size_t at = 0; at < row.size() * sizeof(Value); at += kCacheLine) {
        __builtin_prefetch(bytes + at);
    }
}

// store_rows with the rows read and converted on the read-ahead's thread.
Result<std::uint64_t> store_read_rows(WriteContext& ctx, const CopyStatement& statement,
                                      CopyReadAhead& ahead) {
    std::uint64_t stored = 0;
    ConvertedRows batch;
    // The key hashes of the rows asked for ahead: row i's at i % kPrefetchRows.
    std::array<RowKeyHashes, kPrefetchRows> hashes;
    while (ahead.next(batch)) {
        const std::size_t count = batch.rows.size();
        for (std::size_t i = 0; i < std::min(kPrefetchRows, count); ++i) {
            prefetch_new_row(ctx, batch.rows[i], hashes[i]);
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (Status within = ctx.engine.statement().budget.tick(); !within) {
                return Error{within.error()};
            }
            if (i + 2 * kPrefetchRows < count) prefetch_values(batch.rows[i + 2 * kPrefetchRows]);
            // Stored from the run in place: a read-ahead table has no triggers that could change
            // the row, and the reading thread frees what it allocated (CopyReadAhead::give_back).
            RowKeyHashes& row_hashes = hashes[i % kPrefetchRows];
            const Result<WrittenRow> placed = store_new_row(ctx, batch.rows[i], &row_hashes);
            if (!placed) return line_error(statement.table, batch.lines[i], placed.error());
            ++stored;
            if (i + kPrefetchRows < count) {
                prefetch_new_row(ctx, batch.rows[i + kPrefetchRows], row_hashes);
            }
        }
        if (batch.failure) {
            return line_error(statement.table, batch.failure->line, batch.failure->message);
        }
        ahead.give_back(std::move(batch));
    }
    if (ahead.ran_out_of_memory()) {
        ctx.engine.statement().budget.note_out_of_memory();
        return Error{"out of memory"};
    }
    return stored;
}

// Stores the data's rows, read ahead on a thread where that is sound and a thread is to be had.
Result<std::uint64_t> store_data(WriteContext& ctx, const CopyStatement& statement,
                                 const LoadTarget& target, std::string_view data,
                                 std::size_t lines) {
    if (may_read_ahead(ctx.engine, target, data)) {
        CopyReadAhead ahead(data, statement.options,
                            ctx.engine.store().tables[target.table].columns, target.positions);
        if (ahead.started()) return store_read_rows(ctx, statement, ahead);
    }
    return store_rows(ctx, statement, target, data, lines);
}

}  // namespace

Status check_copy_target(const Engine& engine, const CopyStatement& statement) {
    Result<LoadTarget> target = resolve_target(engine, statement);
    if (!target) return Error{target.error()};
    return ok_status();
}

Result<std::uint64_t> load_copy_data(Engine& engine, const CopyStatement& statement,
                                     std::string_view data) {
    Result<LoadTarget> target = resolve_target(engine, statement);
    if (!target) return Error{target.error()};
    const bool logging = engine.statement_log != nullptr &&
                         !engine.statement().nesting.covered_by_enclosing_record();
    WriteContext ctx(engine, target->table);
    const std::size_t lines = line_count(data);
    std::optional<ConcurrentLogTexts> texts;
    if (logging) texts.emplace(statement, *target, data);
    presize_for(engine, target->table, lines);
    const EffectsBaseline baseline = effects_baseline(engine);
    const std::uint64_t draws_at_start = volatile_draws();
    Result<std::uint64_t> stored = [&] {
        // The batches logged below replay as INSERTs that fire the table's triggers again (or
        // hold what the triggers wrote among the rows), so what the triggers write while the
        // rows are stored must not be logged a second time.
        if (logging) {
            engine.statement().nesting.frames.emplace_back();
            engine.statement().nesting.frames.back().logged = true;
        }
        Result<std::uint64_t> result = store_data(ctx, statement, *target, data, lines);
        if (logging) engine.statement().nesting.frames.pop_back();
        return result;
    }();
    if (stored) {
        if (Status keys = settle_key_checks(engine, ctx.journal.take_owed_key_checks()); !keys) {
            stored = Error{keys.error()};
        }
    }
    if (!stored) {
        ctx.journal.revert();
        return stored;
    }
    if (!logging) return stored;
    Result<std::vector<std::string>> records =
        load_records(engine, baseline, draws_at_start, *texts);
    if (!records) {
        ctx.journal.revert();
        return Error{records.error()};
    }
    if (Status logged = log_batches(engine, std::move(*records)); !logged) {
        ctx.journal.revert();
        return Error{logged.error()};
    }
    return stored;
}

}  // namespace kivdb
