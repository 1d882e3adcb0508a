// Conventions of evaluator value texts: NULL, booleans, error texts and SQL comparison of texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/null_cell.h"

namespace kivdb {

// SQL NULL among evaluator texts is the result cells' mark.
inline constexpr std::string_view kNullText = kNullCell;
inline constexpr std::string_view kErrorMarker = "##ERR##";
inline constexpr std::string_view kErrorPrefix = "ERROR: ";
inline constexpr std::string_view kIntervalMarker = "##INTERVAL##";

std::string null_text();
std::string blank_text();
inline bool is_null_text(std::string_view v) { return is_null_cell(v); }
// Either error form: "##ERR##message" or "ERROR: message".
bool is_error_text(std::string_view v);
// The statement message an error text stands for: the text after "##ERR##", or the whole
// "ERROR: " text.
std::string error_message_of(std::string_view v);
std::string make_error_text(std::string_view message);

// The error of a number text too large or too small (nonzero, yet read as zero) for a float
// type, as PostgreSQL words it ("\"1e400\" is out of range for type double precision"),
// without the error marker; nullopt for any other text. REAL holds single precision. The
// words Infinity and inf are values, not errors.
std::optional<std::string> float_input_range_error(std::string_view text, bool single_precision);

enum class Truth : unsigned char { False, True, Unknown };
// "t"/"true"/"1" are true, "f"/"false"/"0" false (any case), kNullText unknown, anything else false.
Truth truth_of(std::string_view value);
std::string_view truth_text(Truth t);

// Three-way SQL comparison of two non-NULL value texts: as integers when both read as
// integers, as numbers when both read as floats (NaN above every number), as
// booleans when `as_boolean` and both are boolean words, otherwise byte by byte.
int compare_value_texts_sql(std::string_view a, std::string_view b, bool as_boolean);
bool is_boolean_word(std::string_view v);

}  // namespace kivdb
