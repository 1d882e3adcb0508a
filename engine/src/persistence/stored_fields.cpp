// Readers of the fields shared by the checkpoint and the backup snapshot.
#include "persistence/stored_fields.h"

#include "persistence/utf8_lossy.h"

namespace kivdb {

namespace {

// Decodes the fields in the order they are stored, each read moving the shared ByteReader forward,
// so the reads must not be reordered or skipped. Running out of bytes yields nothing, while an
// unknown constraint code falls back to none.
constexpr std::uint8_t kMaxConstraintCode = 5;

}  // namespace

std::optional<std::string> read_short_name(ByteReader& in) {
    auto length = in.read<std::uint8_t>();
    if (!length) return std::nullopt;
    auto bytes = in.read_bytes(*length);
    if (!bytes) return std::nullopt;
    return utf8_lossy(*bytes);
}

ConstraintKind stored_constraint(std::uint8_t code) {
    return code <= kMaxConstraintCode ? static_cast<ConstraintKind>(code) : ConstraintKind::None;
}

std::optional<ColumnDef> read_column_head(ByteReader& in) {
    auto name = read_short_name(in);
    if (!name) return std::nullopt;
    auto type = in.read<std::uint8_t>();
    auto constraint = in.read<std::uint8_t>();
    auto nullable = in.read<std::uint8_t>();
    // One check serves all three reads, before any optional is dereferenced.
    if (!type || !constraint || !nullable) return std::nullopt;
    ColumnDef column;
    column.name = std::move(*name);
    column.value_type = value_type_from_code(*type);
    column.constraint_kind = stored_constraint(*constraint);
    // A stored 2 counts as nullable just like 1.
    column.nullable = *nullable != 0;
    column.defined = true;
    return column;
}

}  // namespace kivdb
