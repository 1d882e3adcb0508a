// Sequence functions: NEXTVAL, CURRVAL and SETVAL over the engine's sequences. They need the
// engine (kFnNeedsEngine); the sequence is named by the first argument as written, quotes and a
// "::regclass" cast removed, compared lower-cased.
#include <optional>
#include <string>

#include "core/number_text.h"
#include "core/text_util.h"
#include "expr/functions/function_table.h"
#include "expr/value_text.h"
#include "schema/sequence_log.h"
#include "schema/serial_sequences.h"
#include "state/engine.h"
#include "state/session_control_of.h"

namespace kivdb {
namespace {

std::string no_such_sequence(std::string_view name) {
    return make_error_text("Sequence '" + std::string(name) + "' does not exist");
}

// A sequence found is still not moved by a read-only transaction, as PostgreSQL refuses it.
std::optional<std::string> refused_read_only(const Engine& engine, std::string_view call) {
    if (!statement_read_only(engine)) return std::nullopt;
    return make_error_text("cannot execute " + std::string(call) + "() in a read-only transaction");
}

// Logs the position, then moves the sequence there; the value text, or the log's failure.
std::string move_to(Engine& engine, SequenceDef& sequence, SequenceDef moved, std::int64_t value) {
    const Status logged = log_sequence_move(engine, moved);
    if (!logged.ok()) {
        return make_error_text("WAL write failed: " + logged.error() + " — operation aborted");
    }
    sequence = std::move(moved);
    return std::to_string(value);
}

// --- the sequences SERIAL columns own: the column's counter is the sequence ---

ColumnDef& serial_column(Engine& engine, SerialColumn serial) {
    return engine.store().tables[serial.table].columns[serial.column];
}

std::string quoted(const SequenceDef& image) { return "\"" + image.name + "\""; }

// --- what the asking session drew: currval and lastval answer from it, never from the
// sequence, so that each session sees its own last value ---

// A created sequence's key tells it from an earlier one of the same name; a SERIAL column's
// sequence is known by its name.
std::string session_key(const SequenceDef& sequence) {
    return sequence.name + "#" + std::to_string(sequence.incarnation);
}

void remember(Engine& engine, std::string_view key, std::int64_t value, bool drawn) {
    engine.activity->sessions.record_sequence_value(engine.statement().asking_session, key, value,
                                                    drawn);
}

std::string session_currval(const Engine& engine, std::string_view key, std::string_view name) {
    const std::optional<std::int64_t> value =
        engine.activity->sessions.sequence_value(engine.statement().asking_session, key);
    if (!value) {
        return make_error_text("currval of sequence \"" + std::string(name) +
                               "\" is not yet defined in this session");
    }
    return std::to_string(*value);
}

// Logs the counter's new place as the SETVAL that restores it, then moves it there; `answer`
// is the value text, or the log's failure.
std::string move_serial(Engine& engine, SerialColumn serial, std::uint64_t next,
                        std::int64_t answer) {
    ColumnDef& column = serial_column(engine, serial);
    const std::uint64_t before = column.next_serial;
    column.next_serial = next;
    const SequenceDef image =
        serial_sequence_image(engine.store().tables[serial.table], serial.column);
    if (const Status logged = log_sequence_move(engine, image); !logged.ok()) {
        column.next_serial = before;
        return make_error_text("WAL write failed: " + logged.error() + " — operation aborted");
    }
    return std::to_string(answer);
}

std::string serial_nextval(Engine& engine, SerialColumn serial) {
    const ColumnDef& column = serial_column(engine, serial);
    const SequenceDef image =
        serial_sequence_image(engine.store().tables[serial.table], serial.column);
    if (column.next_serial > static_cast<std::uint64_t>(kSerialMax)) {
        return make_error_text("nextval: reached maximum value of sequence " + quoted(image) +
                               " (" + std::to_string(kSerialMax) + ")");
    }
    const auto value = static_cast<std::int64_t>(column.next_serial);
    std::string answer = move_serial(engine, serial, column.next_serial + 1, value);
    if (!is_error_text(answer)) remember(engine, image.name, value, true);
    return answer;
}

std::string serial_currval(Engine& engine, SerialColumn serial) {
    const SequenceDef image =
        serial_sequence_image(engine.store().tables[serial.table], serial.column);
    return session_currval(engine, image.name, image.name);
}

std::string serial_setval(Engine& engine, SerialColumn serial, std::int64_t value, bool called) {
    const SequenceDef image =
        serial_sequence_image(engine.store().tables[serial.table], serial.column);
    if (value < 1 || value > kSerialMax) {
        return make_error_text("setval: value " + std::to_string(value) +
                               " is out of bounds for sequence " + quoted(image) + " (1.." +
                               std::to_string(kSerialMax) + ")");
    }
    const auto next = static_cast<std::uint64_t>(value) + (called ? 1 : 0);
    std::string answer = move_serial(engine, serial, next, value);
    if (called && !is_error_text(answer)) remember(engine, image.name, value, false);
    return answer;
}

std::string fn_nextval(const CallArgs& a) {
    Engine& engine = *a.env().engine;
    const std::string_view name = sequence_argument_name(a.text(0));
    SequenceDef* sequence = find_sequence(engine.sequences, name);
    const std::optional<SerialColumn> serial =
        sequence == nullptr ? find_serial_sequence(engine.store(), name) : std::nullopt;
    if (sequence == nullptr && !serial) return no_such_sequence(name);
    if (auto refused = refused_read_only(engine, "nextval")) return *refused;
    if (serial) return serial_nextval(engine, *serial);
    const Result<std::int64_t> next = next_sequence_value(*sequence, name);
    if (!next.ok()) return make_error_text(next.error());
    SequenceDef moved = *sequence;
    moved.last_value = *next;
    moved.is_called = true;
    std::string answer = move_to(engine, *sequence, std::move(moved), *next);
    if (!is_error_text(answer)) remember(engine, session_key(*sequence), *next, true);
    return answer;
}

std::string fn_currval(const CallArgs& a) {
    const std::string_view name = sequence_argument_name(a.text(0));
    Engine& engine = *a.env().engine;
    const SequenceDef* sequence = find_sequence(engine.sequences, name);
    if (sequence == nullptr) {
        const std::optional<SerialColumn> serial = find_serial_sequence(engine.store(), name);
        return serial ? serial_currval(engine, *serial) : no_such_sequence(name);
    }
    return session_currval(engine, session_key(*sequence), sequence->name);
}

// LASTVAL(): the value the asking session's last NEXTVAL drew, whichever sequence it was.
std::string fn_lastval(const CallArgs& a) {
    const Engine& engine = *a.env().engine;
    const std::optional<std::int64_t> value =
        engine.activity->sessions.last_sequence_value(engine.statement().asking_session);
    if (!value) return make_error_text("lastval is not yet defined in this session");
    return std::to_string(*value);
}

// SETVAL(name, value [, is_called]): with is_called false the next NEXTVAL hands out `value`
// itself. No limit is checked here; NEXTVAL checks its own result.
std::string fn_setval(const CallArgs& a) {
    Engine& engine = *a.env().engine;
    const std::string_view name = sequence_argument_name(a.text(0));
    SequenceDef* sequence = find_sequence(engine.sequences, name);
    const std::optional<SerialColumn> serial =
        sequence == nullptr ? find_serial_sequence(engine.store(), name) : std::nullopt;
    if (sequence == nullptr && !serial) return no_such_sequence(name);
    if (auto refused = refused_read_only(engine, "setval")) return *refused;
    const std::string value_text = a.value(1);
    if (is_error_text(value_text) || is_null_text(value_text)) return value_text;
    const std::optional<std::int64_t> value = parse_int64_literal(trim(value_text));
    if (!value) {
        return make_error_text("invalid input syntax for type bigint: \"" + value_text + "\"");
    }
    bool called = true;
    if (a.count() > 2) {
        const std::string flag = a.value(2);
        if (is_error_text(flag)) return flag;
        called = truth_of(flag) == Truth::True;
    }
    if (serial) return serial_setval(engine, *serial, *value, called);
    SequenceDef moved = *sequence;
    moved.last_value = *value;
    moved.is_called = called;
    std::string answer = move_to(engine, *sequence, std::move(moved), *value);
    if (called && !is_error_text(answer)) remember(engine, session_key(*sequence), *value, false);
    return answer;
}

constexpr std::uint8_t kSequenceFlags = kFnNeedsEngine | kFnVolatile;

constexpr FunctionDef kRows[] = {
    {"NEXTVAL", 1, 1, kSequenceFlags | kFnRawArgs, FunctionForm::Call, &fn_nextval,
     returns("regclass", "bigint")},
    {"CURRVAL", 1, 1, kSequenceFlags | kFnRawArgs, FunctionForm::Call, &fn_currval,
     returns("regclass", "bigint")},
    {"LASTVAL", 0, 0, kSequenceFlags, FunctionForm::Call, &fn_lastval, returns("", "bigint")},
    {"SETVAL", 2, 3, kSequenceFlags | kFnLazy, FunctionForm::Call, &fn_setval,
     returns("regclass,bigint", "bigint")},
};

}  // namespace

std::span<const FunctionDef> sequence_functions() { return kRows; }

}  // namespace kivdb
