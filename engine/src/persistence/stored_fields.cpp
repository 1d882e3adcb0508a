// Readers of the fields shared by the checkpoint and the backup snapshot.
#include "persistence/stored_fields.h"

#include "persistence/utf8_lossy.h"

namespace kivdb {

namespace {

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

}  // namespace kivdb
