// NUMERIC's NaN. It is kept as a NUMERIC value whose text (the slot of coefficients too long for
// 64 bits) is "NaN", so it is stored, logged and checkpointed as that text. As in PostgreSQL it
// equals itself and sorts above every number.
#pragma once

#include <string_view>

#include "core/value.h"

namespace kivdb {

inline constexpr std::string_view kNumericNanText = "NaN";

// Whether the text is NaN as NUMERIC input reads it: the word in any case, blanks around.
bool is_nan_word(std::string_view text);

// The NUMERIC NaN value.
Value numeric_nan();

// Whether a NUMERIC value is NaN.
inline bool is_numeric_nan(const Value& v) {
    return v.value_type == ValueType::Numeric && v.text == kNumericNanText;
}

}  // namespace kivdb
