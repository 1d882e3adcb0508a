// The log record of a statement logged as its effect (dml/row_effects.h): its bytes ride in a
// statement record's text, behind a first byte no statement text begins with, so the log's
// framing, long-record pieces, checksums and COMMIT queue carry it as they carry any record.
// Grammar in docs/log_format.md.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"
#include "dml/row_effects.h"

namespace kivdb {

// The first bytes of every row-effects record: a NUL (never the first byte of a statement)
// and the record's name.
inline constexpr std::string_view kRowEffectsMarker{"\0KROWS", 6};

// Whether a log record's text is a row-effects record.
inline bool is_row_effects_record(std::string_view text) {
    return text.starts_with(kRowEffectsMarker);
}

// The record's text: the marker, a version byte and the effect. Exact for every value field.
std::string encode_row_effects(const RowEffects& effects);

// The effect a record's text holds; fails on a text that is not one or is cut short.
Result<RowEffects> decode_row_effects(std::string_view text);

// A short description for messages: "rows of t (1 added, 2 changed)".
std::string describe_row_effects(const RowEffects& effects);

}  // namespace kivdb
