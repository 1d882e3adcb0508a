// REGEXP_REPLACE, REGEXP_MATCHES, REGEXP_SPLIT_TO_ARRAY and REGEXP_LIKE over the engine's
// linear matcher: a pattern with "[" is a set of characters matched as a run, any other
// pattern a plain substring. There is no backtracking, so no pattern can take long.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/text_util.h"
#include "expr/functions/array_text.h"
#include "expr/functions/function_table.h"
#include "expr/pattern_match.h"
#include "expr/value_text.h"

namespace kivdb {
namespace {

using Match = std::pair<std::size_t, std::size_t>;

// Matching with the flags of the call: "i" folds ASCII letters (the byte offsets of the
// folded copies are those of the originals).
class Matcher {
  public:
    Matcher(std::string_view pattern, std::string_view flags)
        : fold_(flags.find('i') != std::string_view::npos),
          pattern_(fold_ ? to_lower_ascii(pattern) : std::string(pattern)) {}

    std::optional<Match> find(std::string_view text, std::size_t from) const {
        const std::string folded = fold_ ? to_lower_ascii(text.substr(from)) : std::string();
        const auto m =
            pattern_match(fold_ ? std::string_view(folded) : text.substr(from), pattern_);
        if (!m) return std::nullopt;
        return Match{m->first + from, m->second + from};
    }

  private:
    bool fold_;
    std::string pattern_;
};

// The byte length of the character at `pos`.
std::size_t char_length_at(std::string_view text, std::size_t pos) {
    std::size_t end = pos + 1;
    while (end < text.size() && !is_char_boundary(text, end)) ++end;
    return end - pos;
}

// Every match from the start, or only the first. A match of no characters (an empty
// pattern) is replaced and the scan steps over one character, as PostgreSQL does.
std::string fn_regexp_replace(const CallArgs& a) {
    const std::string s = a.value(0);
    const std::string flags = a.count() > 3 ? a.value(3) : std::string();
    const Matcher matcher(a.value(1), flags);
    const std::string replacement = a.value(2);
    const bool global = flags.find('g') != std::string::npos;
    std::string out;
    std::size_t pos = 0;
    while (pos <= s.size()) {
        const auto m = matcher.find(s, pos);
        if (!m) break;
        out.append(s, pos, m->first - pos);
        out += replacement;
        pos = m->second;
        if (m->first == m->second) {
            if (pos >= s.size()) {
                pos = s.size() + 1;
                break;
            }
            const std::size_t step = char_length_at(s, pos);
            out.append(s, pos, step);
            pos += step;
        }
        if (!global) break;
    }
    if (pos < s.size()) out.append(s, pos);
    return out;
}

std::string fn_regexp_matches(const CallArgs& a) {
    const std::string s = a.value(0);
    const Matcher matcher(a.value(1), a.count() > 2 ? a.value(2) : std::string());
    const auto m = matcher.find(s, 0);
    if (!m) return null_text();
    return fn::array_text({s.substr(m->first, m->second - m->first)});
}

std::string fn_regexp_like(const CallArgs& a) {
    const Matcher matcher(a.value(1), a.count() > 2 ? a.value(2) : std::string());
    return matcher.find(a.value(0), 0) ? "true" : "false";
}

// The pieces between matches; an empty pattern splits into characters.
std::string fn_regexp_split_to_array(const CallArgs& a) {
    const std::string s = a.value(0);
    const Matcher matcher(a.value(1), a.count() > 2 ? a.value(2) : std::string());
    std::vector<std::string> pieces;
    std::size_t start = 0;
    std::size_t search = 0;
    while (search < s.size()) {
        const auto m = matcher.find(s, search);
        if (!m) break;
        if (m->first == m->second) {
            // An empty match splits before the next character.
            if (m->first >= s.size()) break;
            const std::size_t cut =
                m->first == start ? m->first + char_length_at(s, m->first) : m->first;
            pieces.push_back(s.substr(start, cut - start));
            start = search = cut;
            if (start >= s.size()) return fn::array_text(pieces);
            continue;
        }
        pieces.push_back(s.substr(start, m->first - start));
        start = search = m->second;
    }
    pieces.push_back(s.substr(start));
    return fn::array_text(pieces);
}

constexpr FunctionDef kRows[] = {
    {"REGEXP_REPLACE", 3, 4, kFnStrict, FunctionForm::Call, &fn_regexp_replace},
    {"REGEXP_MATCHES", 2, 3, kFnStrict, FunctionForm::Call, &fn_regexp_matches},
    {"REGEXP_MATCH", 2, 3, kFnStrict, FunctionForm::Call, &fn_regexp_matches},
    {"REGEXP_LIKE", 2, 3, kFnStrict, FunctionForm::Call, &fn_regexp_like},
    {"REGEXP_SPLIT_TO_ARRAY", 2, 3, kFnStrict, FunctionForm::Call, &fn_regexp_split_to_array},
};

}  // namespace

std::span<const FunctionDef> regex_functions() { return kRows; }

}  // namespace kivdb
