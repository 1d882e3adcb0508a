// The English ordinal suffix a template's TH writes after a number.
#pragma once

#include <string>
#include <string_view>

namespace kivdb::fn {

// "st", "nd", "rd" or "th" by the last digits of `digits` (11 to 13 take "th"); in capitals
// when `upper`.
inline std::string ordinal_suffix(std::string_view digits, bool upper) {
    std::string_view suffix = "th";
    const char last = digits.empty() ? '0' : digits.back();
    const bool teen = digits.size() > 1 && digits[digits.size() - 2] == '1';
    if (!teen && last == '1') suffix = "st";
    if (!teen && last == '2') suffix = "nd";
    if (!teen && last == '3') suffix = "rd";
    if (!upper) return std::string(suffix);
    std::string out(suffix);
    for (char& c : out) c = static_cast<char>(c - 'a' + 'A');
    return out;
}

}  // namespace kivdb::fn
