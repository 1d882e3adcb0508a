// REGEXP_REPLACE, REGEXP_MATCH(ES), REGEXP_SPLIT_TO_ARRAY and REGEXP_LIKE over the engine's
// linear-time regular expressions (expr/regex_match.h): no pattern can take long.
#include <optional>
#include <string>
#include <vector>

#include "core/text_util.h"
#include "expr/functions/array_text.h"
#include "expr/functions/function_table.h"
#include "expr/functions/regex_rows.h"
#include "expr/regex_match.h"
#include "expr/value_text.h"

namespace kivdb {
namespace {

// The pattern compiled with the call's flags: "g" (every match, read by the callers), "i"
// (ignore case) and "c" (respect case); any other letter is refused, as PostgreSQL does.
Result<Regex> compiled(std::string_view pattern, std::string_view flags) {
    bool fold = false;
    for (const char flag : flags) {
        if (flag == 'i') fold = true;
        else if (flag == 'c') fold = false;
        else if (flag != 'g') {
            return Error{"invalid regular expression option: \"" + std::string(1, flag) + "\""};
        }
    }
    return Regex::compile(pattern, fold);
}

bool global(std::string_view flags) { return flags.find('g') != std::string_view::npos; }

// The byte length of the character at `pos`.
std::size_t char_length_at(std::string_view text, std::size_t pos) {
    std::size_t end = pos + 1;
    while (end < text.size() && !is_char_boundary(text, end)) ++end;
    return end - pos;
}

std::string group_text(std::string_view text, const std::optional<Regex::Span>& span) {
    return span ? std::string(text.substr(span->first, span->second - span->first)) : null_text();
}

// A match as the array regexp_match gives: its groups, or the whole match without groups.
std::string match_array(std::string_view text, const Regex::Groups& groups) {
    std::vector<std::string> elements;
    if (groups.size() == 1) elements.push_back(group_text(text, groups[0]));
    for (std::size_t k = 1; k < groups.size(); ++k) elements.push_back(group_text(text, groups[k]));
    return fn::array_text(elements);
}

// The replacement with \1 … \9 standing for the groups, \& for the whole match and \\ for
// a backslash.
std::string expand(std::string_view replacement, std::string_view text, const Regex::Groups& groups) {
    std::string out;
    for (std::size_t i = 0; i < replacement.size(); ++i) {
        const char ch = replacement[i];
        if (ch != '\\' || i + 1 == replacement.size()) {
            out += ch;
            continue;
        }
        const char next = replacement[++i];
        if (next >= '1' && next <= '9') {
            const auto k = static_cast<std::size_t>(next - '0');
            if (k < groups.size() && groups[k]) out += group_text(text, groups[k]);
        } else if (next == '&') {
            out += group_text(text, groups[0]);
        } else {
            out += next;
        }
    }
    return out;
}

// Every match from the start, or only the first. A match of no characters is replaced and
// the scan steps over one character, as PostgreSQL does.
std::string fn_regexp_replace(const CallArgs& a) {
    const std::string s = a.value(0);
    const std::string flags = a.count() > 3 ? a.value(3) : std::string();
    auto regex = compiled(a.value(1), flags);
    if (!regex) return make_error_text(regex.error());
    const std::string replacement = a.value(2);
    std::string out;
    std::size_t pos = 0;
    while (pos <= s.size()) {
        const auto m = regex->find(s, pos);
        if (!m) break;
        const auto [start, end] = *(*m)[0];
        out.append(s, pos, start - pos);
        out += expand(replacement, s, *m);
        pos = end;
        if (start == end) {
            if (pos >= s.size()) break;
            const std::size_t step = char_length_at(s, pos);
            out.append(s, pos, step);
            pos += step;
        }
        if (!global(flags)) break;
    }
    if (pos < s.size()) out.append(s, pos);
    return out;
}

// In a scalar expression the first match's array, NULL when there is none.
std::string fn_regexp_match(const CallArgs& a) {
    const std::string s = a.value(0);
    auto regex = compiled(a.value(1), a.count() > 2 ? a.value(2) : std::string());
    if (!regex) return make_error_text(regex.error());
    const auto m = regex->find(s, 0);
    return m ? match_array(s, *m) : null_text();
}

std::string fn_regexp_like(const CallArgs& a) {
    auto regex = compiled(a.value(1), a.count() > 2 ? a.value(2) : std::string());
    if (!regex) return make_error_text(regex.error());
    return regex->search(a.value(0)) ? "true" : "false";
}

std::string fn_regexp_split_to_array(const CallArgs& a) {
    auto pieces = fn::regexp_split(a.value(0), a.value(1), a.count() > 2 ? a.value(2) : std::string());
    return pieces ? fn::array_text(*pieces) : make_error_text(pieces.error());
}

constexpr FunctionDef kRows[] = {
    {"REGEXP_REPLACE", 3, 4, kFnStrict, FunctionForm::Call, &fn_regexp_replace,
     returns("text,text,text;text,text,text,text", "text")},
    {"REGEXP_MATCHES", 2, 3, kFnStrict, FunctionForm::Call, &fn_regexp_match},
    {"REGEXP_MATCH", 2, 3, kFnStrict, FunctionForm::Call, &fn_regexp_match,
     returns("text,text", "text[]")},
    {"REGEXP_LIKE", 2, 3, kFnStrict, FunctionForm::Call, &fn_regexp_like,
     returns("text,text;text,text,text", "boolean")},
    {"REGEXP_SPLIT_TO_ARRAY", 2, 3, kFnStrict, FunctionForm::Call, &fn_regexp_split_to_array,
     returns("text,text", "text[]")},
};

}  // namespace

std::span<const FunctionDef> regex_functions() { return kRows; }

namespace fn {

Result<std::vector<std::string>> regexp_match_arrays(std::string_view text, std::string_view pattern,
                                                     std::string_view flags) {
    auto regex = compiled(pattern, flags);
    if (!regex) return Error{regex.error()};
    std::vector<std::string> arrays;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        const auto m = regex->find(text, pos);
        if (!m) break;
        arrays.push_back(match_array(text, *m));
        const auto [start, end] = *(*m)[0];
        pos = start == end ? end + (end < text.size() ? char_length_at(text, end) : 1) : end;
        if (!global(flags)) break;
    }
    return arrays;
}

Result<std::vector<std::string>> regexp_split(std::string_view text, std::string_view pattern,
                                              std::string_view flags) {
    auto regex = compiled(pattern, flags);
    if (!regex) return Error{regex.error()};
    std::vector<std::string> pieces;
    std::size_t start = 0;
    std::size_t search = 0;
    while (search < text.size()) {
        const auto m = regex->find(text, search);
        if (!m) break;
        const auto [from, to] = *(*m)[0];
        if (from == to) {
            if (from >= text.size()) break;
            if (from > start) {
                pieces.emplace_back(text.substr(start, from - start));
                start = from;
            }
            search = from + char_length_at(text, from);
            continue;
        }
        pieces.emplace_back(text.substr(start, from - start));
        start = search = to;
    }
    pieces.emplace_back(text.substr(start));
    return pieces;
}

}  // namespace fn
}  // namespace kivdb
