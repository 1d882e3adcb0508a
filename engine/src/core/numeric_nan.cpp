// NUMERIC's NaN: its input word and its value.
#include "core/numeric_nan.h"

#include <string>

#include "core/text_util.h"

namespace kivdb {

bool is_nan_word(std::string_view text) { return iequals_ascii(trim(text), kNumericNanText); }

Value numeric_nan() {
    Value v = Value::numeric_scaled(0, 0);
    v.text = std::string(kNumericNanText);
    return v;
}

}  // namespace kivdb
