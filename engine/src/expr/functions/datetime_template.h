// TO_CHAR of a timestamp, date, interval or time of day by a template of fields ("YYYY-MM-DD",
// "FMDay, DDth Month", "HH24:MI:SS.US TZ").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "expr/functions/datetime_parts.h"

namespace kivdb::fn {

enum class TemplateLetters : std::uint8_t { Upper, Lower, Capitalized };

// One element of a template: a keyword with its modifiers, or a character copied as it is.
struct TemplateNode {
    std::string_view keyword;  // in capitals ("MONTH"); empty for a character
    std::size_t row = 0;       // the keyword's row in the formatter's table
    TemplateLetters letters = TemplateLetters::Upper;
    bool fill = false;         // FM
    bool translate = false;    // TM
    std::uint8_t ordinal = 0;  // TH suffix: 1 "th", 2 "TH"
    char literal = 0;
    bool quoted = false;  // the character stood between double quotes
};

// A template read left to right: at each position an FM or TM modifier, then the longest
// keyword there (in capitals, small letters, or a capitalised name), then a TH or SP suffix;
// a position that begins no keyword gives a character, double-quoted text a character each.
std::vector<TemplateNode> read_datetime_template(std::string_view format);

// Whether the node is a field of digits (read as a number).
bool is_numeric_field(const TemplateNode& n);

// The template filled from the parts. `interval`: the parts are an interval's (hours past a
// day, signed fields), and the fields of a calendar day or zone are refused.
std::string format_by_datetime_template(const TimestampParts& p, std::string_view format,
                                        bool interval);

}  // namespace kivdb::fn
