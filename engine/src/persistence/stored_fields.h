// Fields that the checkpoint and the backup snapshot store alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/table_store.h"
#include "persistence/byte_order.h"

namespace kivdb {

// A name stored as a one-byte length and its bytes, read as UTF-8 with each invalid sequence
// replaced; nothing when the bytes run out.
std::optional<std::string> read_short_name(ByteReader& in);

// A column entry's name, type code, constraint code and nullability byte, as both files store
// them (the checkpoint follows them with the SERIAL counter); nothing when the bytes run out.
std::optional<ColumnDef> read_column_head(ByteReader& in);

// A stored constraint code: 0 to 5 as written, anything above as none.
ConstraintKind stored_constraint(std::uint8_t code);

}  // namespace kivdb
