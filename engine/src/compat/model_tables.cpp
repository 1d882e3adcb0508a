// Model tables: CREATE MODEL TABLE with its companion table, INSERT INTO MODEL (one training step
// per row), TRAIN MODEL over a table and ROLLBACK MODEL. Each training statement builds its
// network, trains it and discards it; only the version and the training history remain.
#include <chrono>
#include <string>
#include <vector>

#include "compat/call_text.h"
#include "compat/compat_handlers.h"
#include "compat/dense_network.h"
#include "core/calendar.h"
#include "core/number_text.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "persistence/utc_time.h"
#include "state/engine.h"
#include "state/nested_statement.h"

namespace kivdb {

namespace {

constexpr std::size_t kMaxTrainingRows = 1000;
// Caps the passes actually run; the network's seed and the result message still use the number
// asked for.
constexpr std::uint32_t kMaxEpochsRun = 100;

std::uint64_t now_ns() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    // A clock set before 1970 gives a negative count, which the unsigned cast would turn into a
    // huge time.
    return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

// The companion table is created by running a statement built from the name, so the name must
// be a plain identifier: nothing else may ride along into that statement.
bool is_plain_name(std::string_view name) {
    if (name.empty() || is_ascii_digit(name.front())) return false;
    for (char c : name) {
        if (!is_word_byte(c) && c != '$') return false;
    }
    return true;
}

// The text between the parentheses that follow `keyword` in the upper-cased body.
std::optional<std::string> shape_after(std::string_view body, std::string_view keyword) {
    // Both the body and the keyword must be in upper case, as the search is exact. "INPUT TENSOR
    // (1,10)" yields "1,10"; the text ends at the first ')', so nested parentheses are not
    // matched.
    const std::size_t at = body.find(keyword);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view rest = trim_start(body.substr(at + keyword.size()));
    if (!rest.starts_with('(')) return std::nullopt;
    const std::size_t close = rest.find(')');
    if (close == std::string_view::npos) return std::nullopt;
    return std::string(rest.substr(1, close - 1));
}

void record_training(Engine& engine, const std::string& name, std::uint64_t version) {
    std::deque<ModelEvent>& history = engine.features.models.training_history;
    history.push_back({name, version, unix_now_seconds()});
    // One event goes in and at most one comes out, which is enough to hold the history at its cap,
    // oldest event dropped first.
    if (history.size() > kMaxTrainingEvents) history.pop_front();
}

QueryResult too_many_inputs(std::size_t count) {
    return QueryResult::error("MODEL: " + std::to_string(count) +
                              " input values exceed the limit of " +
                              std::to_string(kMaxLayerValues));
}

// The numbers of a VALUES list: the pieces between commas and parentheses that read as numbers.
std::vector<float> listed_numbers(std::string_view list) {
    std::vector<float> numbers;
    std::size_t start = 0;
    // The loop runs one step past the end so that the last piece is closed even without a
    // delimiter after it. For "(1, 2.5, 'a')" the pieces "1" and "2.5" are kept and the quoted
    // text is dropped.
    for (std::size_t i = 0; i <= list.size(); ++i) {
        if (i < list.size() && list[i] != ',' && list[i] != '(' && list[i] != ')') continue;
        if (const auto n = parse_float_literal(trim(list.substr(start, i - start)))) {
            numbers.push_back(static_cast<float>(*n));
        }
        start = i + 1;
    }
    return numbers;
}

// A stored cell as training reads it: its text read as a number, 0 when it is none.
float training_value(const RowSlot& row, std::size_t column) {
    const Value value = row.value(column);
    if (value.is_null) return 0.0f;
    return static_cast<float>(parse_float_literal(trim(value_to_text(value))).value_or(0.0));
}

// The first live rows of the table, at most kMaxTrainingRows, as numbers.
std::vector<std::vector<float>> training_rows(const RowList& rows, std::size_t columns) {
    std::vector<std::vector<float>> read;
    for (const RowSlot& row : rows) {
        // The cap counts rows already collected, so dead rows do not use it up.
        if (read.size() == kMaxTrainingRows) break;
        if (!row.live) continue;
        std::vector<float>& values = read.emplace_back();
        for (std::size_t c = 0; c < columns; ++c) values.push_back(training_value(row, c));
    }
    return read;
}

// The unsigned number after "EPOCHS=" up to the next white space; 10 when absent or invalid.
std::uint32_t epochs_of(std::string_view text, std::string_view upper) {
    // The keyword is found in the upper-cased copy and the digits are read from `text` at the same
    // offset; 7 is the length of "EPOCHS=".
    const std::size_t at = upper.find("EPOCHS=");
    if (at == std::string_view::npos) return 10;
    return parse_u32(first_word(text.substr(at + 7))).value_or(10);
}

}  // namespace

QueryResult create_model_table(Engine& engine, std::string_view text) {
    const std::size_t open = text.find('(');
    if (open == std::string_view::npos) return QueryResult::error("MODEL TABLE: missing (");
    // 19 is the length of "CREATE MODEL TABLE " with its blank. Taking the smaller of it and
    // `open` keeps the unsigned length below from wrapping when the parenthesis comes early.
    const std::size_t prefix = std::min<std::size_t>(19, open);
    const std::string name = to_lower_ascii(trim(text.substr(prefix, open - prefix)));
    // Refused before any record is stored, since the name goes unquoted into the nested CREATE
    // TABLE.
    if (!is_plain_name(name)) {
        return QueryResult::error("MODEL TABLE: invalid name '" + name + "'", "42602");
    }
    const std::size_t close = text.rfind(')');
    // With no ')' at all, rfind gives npos, which is greater than `open`, and substr then takes
    // everything to the end. A ')' that stands only before the '(' gives an empty body.
    const std::string body =
        to_upper_ascii(text.substr(open + 1, close > open ? close - open - 1 : 0));
    ModelTable model;
    // The record type is shared with plain models, so its fields are reused: `type` holds the
    // input shape, `source` the output shape and `target` the kind of network.
    model.type = shape_after(body, "INPUT TENSOR").value_or("1,10");
    model.source = shape_after(body, "OUTPUT TENSOR").value_or("1,2");
    // FEEDFORWARD wins when both kinds are named and is the default when neither is; LSTM needs to
    // stand alone.
    model.target =
        contains(body, "FEEDFORWARD") || !contains(body, "LSTM") ? "FEEDFORWARD" : "LSTM";
    // Assignment replaces a model of the same name, while the version list gains another entry
    // with version 0. IF NOT EXISTS in the nested statement keeps a companion table that is
    // already there.
    engine.features.models.models[name] = std::move(model);
    engine.features.models.versions.push_back({name, 0, unix_now_seconds()});
    (void)run_nested_statement(engine, "CREATE TABLE IF NOT EXISTS " + name +
                                           " (feature1 REAL, feature2 REAL, label TEXT)");
    return QueryResult::command("CREATE MODEL TABLE");
}

QueryResult model_table_insert(Engine& engine, std::string_view text) {
    // 18 is the length of "INSERT INTO MODEL " with its blank; it is clamped because substr throws
    // when the start lies past the end.
    const std::string name =
        to_lower_ascii(first_word(trim(text.substr(std::min<std::size_t>(18, text.size())))));
    auto& models = engine.features.models.models;
    const auto found = models.find(name);
    if (found == models.end()) return QueryResult::error("Model table '" + name + "' not found");
    const std::size_t values_at = to_upper_ascii(text).find("VALUES");
    const std::vector<float> numbers = values_at == std::string::npos
                                           ? std::vector<float>{}
                                           : listed_numbers(text.substr(values_at + 6));
    // The last number is the label, so one more than the input limit is allowed. The test precedes
    // the version increment, so a refused row is not counted as training.
    if (numbers.size() > kMaxLayerValues + 1) return too_many_inputs(numbers.size() - 1);
    const std::uint64_t version = ++found->second.version;
    // A step needs at least one input and a label. With fewer numbers no network is built, yet the
    // version still rises and the event is recorded.
    if (numbers.size() >= 2) {
        const std::span<const float> all(numbers);
        const std::span<const float> inputs = all.first(all.size() - 1);
        // The seed follows from the version, so version 3 always starts from 93 and each later row
        // gets a different one. The cast relies on the limit checked above.
        auto network =
            build_training_network(static_cast<std::uint16_t>(inputs.size()), version * 31);
        model_train_step(*network, inputs, all.last(1), now_ns());
    }
    record_training(engine, name, version);
    return QueryResult::command("INSERT TRAIN", 1);
}

// The model, the table and the input count are all checked before rows are copied. The version and
// history change only after the last pass, so a run stopped by its budget leaves both untouched.
QueryResult train_model(Engine& engine, std::string_view text) {
    const std::string upper = to_upper_ascii(text);
    const std::vector<std::string_view> words = plain_words(text);
    // With fewer than three words the name is empty, and the lookup below then reports it as not
    // found.
    const std::string name = words.size() < 3 ? std::string() : to_lower_ascii(words[2]);
    auto& models = engine.features.models.models;
    const auto found = models.find(name);
    if (found == models.end()) {
        return QueryResult::error("Model '" + name + "' not found. Use CREATE MODEL first.");
    }
    std::string table_name;
    // The word after the first ON names the table; the bound `w + 1` keeps a trailing ON from
    // reading past the list.
    for (std::size_t w = 0; w + 1 < words.size(); ++w) {
        if (iequals_ascii(words[w], "ON")) {
            table_name = std::string(words[w + 1]);
            break;
        }
    }
    const std::optional<std::size_t> table = find_table_index(engine.store(), table_name);
    if (!table) return QueryResult::error("Table '" + table_name + "' not found");
    const std::uint32_t epochs = epochs_of(text, upper);
    const TableDef& def = engine.store().tables[*table];
    const std::size_t columns = def.columns.size();
    // The last column is the label, so four columns give three inputs. A table with one column
    // still gets a network of one input, but its rows are skipped in the loop.
    const std::size_t inputs = columns >= 2 ? columns - 1 : 1;
    if (inputs > kMaxLayerValues) return too_many_inputs(inputs);
    // This is the table's full live count, which the result reports; training itself reads no more
    // than kMaxTrainingRows of them.
    const std::uint64_t live_rows = def.live_rows;
    const std::vector<std::vector<float>> rows =
        training_rows(engine.store().rows[*table], columns);
    auto network =
        build_training_network(static_cast<std::uint16_t>(inputs), std::uint64_t{epochs} * 7919);
    const std::uint64_t time = now_ns();
    for (std::uint32_t epoch = 0; epoch < std::min(epochs, kMaxEpochsRun); ++epoch) {
        for (const std::vector<float>& row : rows) {
            // The budget is charged for every row of every pass, before short rows are skipped, so
            // a long run can be stopped in the middle of an epoch.
            if (Status within = engine.statement().budget.tick(); !within) {
                return QueryResult::error(within.error());
            }
            if (row.size() < 2) continue;
            const std::span<const float> values(row);
            model_train_step(*network, values.first(values.size() - 1), values.last(1), time);
        }
    }
    const std::uint64_t version = ++found->second.version;
    record_training(engine, name, version);
    return QueryResult::command("TRAIN MODEL (" + std::to_string(epochs) + " epochs, " +
                                    std::to_string(live_rows) + " rows)",
                                live_rows);
}

QueryResult rollback_model(Engine& engine, std::string_view text) {
    // 15 is the length of "ROLLBACK MODEL " with its blank, clamped to the text's size for the
    // same reason as in model_table_insert.
    const std::string_view rest = trim(text.substr(std::min<std::size_t>(15, text.size())));
    const std::string name = to_lower_ascii(first_word(rest));
    auto& models = engine.features.models.models;
    const auto found = models.find(name);
    if (found == models.end()) return QueryResult::error("Model table '" + name + "' not found");
    std::uint64_t version = 1;
    if (const std::size_t at = to_upper_ascii(rest).find("VERSION"); at != std::string::npos) {
        // "m TO VERSION 3" reads 3; a missing clause or an unreadable number falls back to 1.
        version = parse_u64(first_word(trim(rest.substr(at + 7)))).value_or(1);
    }
    // Only the number is set back, and the training history keeps its events. The next training
    // counts on from here, so after a rollback to 2 it records version 3.
    found->second.version = version;
    return QueryResult::command("ROLLBACK MODEL");
}

}  // namespace kivdb
