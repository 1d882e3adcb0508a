// The reader of the key=value lists that the ticket statements take.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace kivdb {

// How a quoted value treats a doubled quote.
enum class DoubledQuote : std::uint8_t {
    Ends,    // 'it''s' is the value it, and 's' begins the next text (what users write)
    Escape,  // 'it''s' is the value it's (the ticket records the engine writes to its log)
};

// Pairs separated by Unicode white space; keys trimmed and ASCII lower-cased, later pairs
// replacing earlier ones. A value is a quoted text (to the next single quote, or to the end
// when it never closes) or runs to the next white space; an empty rest gives an empty value
// and ends the list, as does a rest without '='.
std::map<std::string, std::string> parse_assignment_map(std::string_view text,
                                                        DoubledQuote doubled = DoubledQuote::Ends);

}  // namespace kivdb
