// Row caps of a FROM list's sources, from conditions decided once and from a LIMIT.
#include "query/row_cap.h"

#include <algorithm>
#include <array>

#include "core/text_util.h"
#include "query/select_parse.h"

namespace kivdb {

std::vector<std::size_t> source_row_caps(const FromList& list, std::string_view where,
                                         const NeverTrue& never_true) {
    const std::size_t n = list.joins.size() + 1;
    std::vector<std::size_t> caps(n, kEveryRow);
    const bool lateral = std::any_of(list.joins.begin(), list.joins.end(), [](const JoinItem& j) {
        return j.source.lateral || j.source.call_arguments;
    });
    if (lateral) return caps;
    if (!trim(where).empty() && never_true(where)) {
        std::fill(caps.begin(), caps.end(), 0);
        return caps;
    }
    for (std::size_t j = 0; j < list.joins.size(); ++j) {
        const JoinItem& item = list.joins[j];
        if (trim(item.on).empty() || !never_true(item.on)) continue;
        switch (item.kind) {
            case JoinKind::Inner:
            case JoinKind::Cross:
                std::fill(caps.begin(), caps.begin() + static_cast<long>(j + 2), 0);
                break;
            case JoinKind::Left:
                caps[j + 1] = 0;
                break;
            case JoinKind::Right:
                std::fill(caps.begin(), caps.begin() + static_cast<long>(j + 1), 0);
                break;
            default:
                break;
        }
    }
    return caps;
}

std::optional<std::string> capped_query(std::string_view query, std::size_t cap) {
    const std::string_view body = trim(query);
    constexpr std::string_view kSelect = "SELECT";
    if (body.size() <= kSelect.size() || !iequals_ascii(body.substr(0, kSelect.size()), kSelect) ||
        is_word_byte(body[kSelect.size()])) {
        return std::nullopt;
    }
    constexpr std::array<std::string_view, 7> kEnding = {"LIMIT", "OFFSET", "FETCH",    "FOR",
                                                         "UNION", "EXCEPT", "INTERSECT"};
    for (const std::string_view word : kEnding) {
        if (!find_top_level_keyword(body, word).empty()) return std::nullopt;
    }
    if (body.find(';') != std::string_view::npos) return std::nullopt;
    // A SELECT without FROM makes its one row at once (and takes no LIMIT of its own).
    if (find_top_level_keyword(body, "FROM").empty()) return std::nullopt;
    // On a line of its own: a comment ending the text does not swallow it.
    return std::string(body) + "\nLIMIT " + std::to_string(cap);
}

std::size_t rows_through_limit(std::uint64_t offset, std::uint64_t limit) {
    if (limit == kNoLimit || offset > SIZE_MAX - limit) return kEveryRow;
    return static_cast<std::size_t>(offset + limit);
}

}  // namespace kivdb
