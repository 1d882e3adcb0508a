// The sequences owned by SERIAL and identity columns, read from and kept in the column counter.
#include "schema/serial_sequences.h"

#include "core/text_util.h"
#include "state/engine.h"

namespace kivdb {

// Table Orders and column Id give orders_id_seq. Creation, lookup, removal and the default text
// all build the name here, so a change to the pattern reaches them together.
std::string serial_sequence_name(std::string_view table, std::string_view column) {
    return to_lower_ascii(table) + "_" + to_lower_ascii(column) + "_seq";
}

std::optional<SerialColumn> find_serial_sequence(const TableStore& store, std::string_view name) {
    // Anything up to the last dot is ignored: public.orders_id_seq is looked up as orders_id_seq.
    const std::size_t dot = name.rfind('.');
    const std::string wanted = to_lower_ascii(dot == std::string_view::npos ? name : name.substr(dot + 1));
    // Every generated name has this ending, so other names are turned away without walking the
    // tables.
    if (!wanted.ends_with("_seq")) return std::nullopt;
    for (std::size_t t = 0; t < store.tables.size(); ++t) {
        const TableDef& def = store.tables[t];
        if (!def.live) continue;
        for (std::size_t c = 0; c < def.columns.size(); ++c) {
            if (def.columns[c].value_type != ValueType::Serial) continue;
            // The name is built for each column and compared, because it cannot be split back
            // reliably: table a_b with column c and table a with column b_c both give a_b_c_seq.
            // The first match in table order wins.
            if (serial_sequence_name(def.name, def.columns[c].name) == wanted) {
                return SerialColumn{t, c};
            }
        }
    }
    return std::nullopt;
}

// Builds a separate SequenceDef from the column's counter; changing the image does not change the
// column.
SequenceDef serial_sequence_image(const TableDef& table, std::size_t column) {
    const ColumnDef& col = table.columns[column];
    SequenceDef image;
    image.name = serial_sequence_name(table.name, col.name);
    image.max_value = kSerialMax;
    // next_serial is the value still to be handed out, while a sequence stores the last one given.
    // A counter of 8 becomes last_value 7 with is_called set, so the next value is again 8; a
    // counter of 1 becomes last_value 1, not yet called.
    image.is_called = col.next_serial > 1;
    image.last_value = image.is_called ? static_cast<std::int64_t>(col.next_serial - 1) : 1;
    return image;
}

// Fails before anything is changed if the name is taken. On success the sequence is in the list
// and the returned text is the column default that draws from it.
Result<std::string> create_owned_sequence(Engine& engine, std::string_view table,
                                          std::string_view column, std::int64_t max) {
    std::string name = serial_sequence_name(table, column);
    if (find_sequence(engine.sequences, name) != nullptr) {
        return Error{"relation \"" + name + "\" already exists"};
    }
    // Start, increment and minimum keep their defaults of 1; only the upper limit depends on the
    // caller.
    SequenceOptions options;
    options.max_value = max;
    SequenceDef sequence = make_sequence(name, options);
    sequence.incarnation = ++engine.sequences_created;
    sequence.owner_table = to_lower_ascii(table);
    sequence.owner_column = to_lower_ascii(column);
    engine.sequences.push_back(std::move(sequence));
    return owned_sequence_default(table, column);
}

std::string owned_sequence_default(std::string_view table, std::string_view column) {
    return "nextval('" + serial_sequence_name(table, column) + "'::regclass)";
}

// Goes by the generated name, and does nothing when no such sequence is in the list.
void drop_owned_sequence(Engine& engine, std::string_view table, std::string_view column) {
    const std::string name = serial_sequence_name(table, column);
    std::erase_if(engine.sequences, [&](const SequenceDef& s) { return s.name == name; });
}

void mark_identity(Engine& engine, std::size_t table, std::size_t column, bool always) {
    // The mark takes the place of the column's default text and overwrites an earlier one. Code
    // that reads column_defaults has to test for a mark before treating the text as an expression.
    engine.column_defaults[{table, column}] =
        std::string(always ? kIdentityAlwaysMark : kIdentityByDefaultMark);
}

namespace {

// Gives an empty view when the column has no entry; otherwise the view points into the map and
// lasts only until that entry is changed or removed.
std::string_view default_text(const Engine& engine, std::size_t table, std::size_t column) {
    const auto entry = engine.column_defaults.find({table, column});
    return entry == engine.column_defaults.end() ? std::string_view() : entry->second;
}

}  // namespace

bool is_identity_mark(std::string_view text) {
    return text == kIdentityAlwaysMark || text == kIdentityByDefaultMark;
}

bool is_identity(const Engine& engine, std::size_t table, std::size_t column) {
    return is_identity_mark(default_text(engine, table, column));
}

bool is_identity_always(const Engine& engine, std::size_t table, std::size_t column) {
    return default_text(engine, table, column) == kIdentityAlwaysMark;
}

}  // namespace kivdb
