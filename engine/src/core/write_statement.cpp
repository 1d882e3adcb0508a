// Classifies a prepared statement's text into an INSERT/UPDATE/DELETE/SELECT descriptor.
//
// The searches for " SET ", " WHERE " and " FROM " are plain: they do not skip literals or
// parentheses. The descriptor only feeds the prepared-statement cache; execution re-reads the
// text through execute_sql, so a rough answer here never changes what a statement does.
#include "core/write_statement.h"

#include <algorithm>
#include <array>

#include "core/scanners.h"
#include "core/text_util.h"

namespace kivdb {

namespace {

constexpr std::size_t kNpos = std::string_view::npos;

// Trim, drop the run of ";" at the end, trim again.
std::string_view prepare(std::string_view text) {
    std::string_view s = trim(text);
    while (!s.empty() && s.back() == ';') s.remove_suffix(1);
    return trim(s);
}

std::string lower_name_until(std::string_view text, std::size_t start, std::string_view stops) {
    return to_lower_ascii(name_until(text, start, stops));
}

// Pieces of `text` split at every "," (plainly: no literal or parenthesis is skipped).
std::vector<std::string_view> split_at_commas(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        pieces.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return pieces;
}

// The pieces trimmed and lower-cased, empty pieces dropped.
std::vector<std::string> lowered_pieces(std::string_view text) {
    std::vector<std::string> out;
    for (std::string_view piece : split_at_commas(text)) {
        piece = trim(piece);
        if (!piece.empty()) out.push_back(to_lower_ascii(piece));
    }
    return out;
}

// The word after the first " WHERE " up to a blank or comparison; nullopt without a WHERE.
std::optional<std::string> where_column(std::string_view s) {
    static constexpr std::string_view kWhere = " WHERE ";
    const std::size_t at = ifind_ascii(s, kWhere);
    if (at == kNpos) return std::nullopt;
    const std::string_view rest = s.substr(at + kWhere.size());
    return to_lower_ascii(rest.substr(0, find_blank_or_comparison(rest).value_or(rest.size())));
}

std::vector<std::string> insert_columns(std::string_view s, std::size_t after_prefix) {
    const std::size_t open = s.find('(', after_prefix);
    if (open == kNpos) return {};
    const std::size_t close = s.find(')', open + 1);
    if (close == kNpos) return {};
    return lowered_pieces(s.substr(open + 1, close - open - 1));
}

std::vector<std::string> set_columns(std::string_view s) {
    static constexpr std::string_view kSet = " SET ";
    const std::size_t at = ifind_ascii(s, kSet);
    if (at == kNpos) return {};
    std::string_view assignments = s.substr(at + kSet.size());
    assignments = assignments.substr(0, ifind_ascii(assignments, " WHERE "));
    std::vector<std::string> columns;
    for (std::string_view piece : split_at_commas(assignments)) {
        const std::size_t eq = piece.find('=');
        if (eq == kNpos) continue;
        const std::string_view name = trim(piece.substr(0, eq));
        if (!name.empty()) columns.push_back(to_lower_ascii(name));
    }
    return columns;
}

}  // namespace

WriteStatementInfo parse_write_statement(std::string_view text) {
    const std::string_view s = prepare(text);
    for (std::string_view prefix : {"INSERT INTO ", "INSERT  INTO "}) {
        if (istarts_with_ascii(s, prefix)) {
            return InsertStatementInfo{max_placeholder_index(s),
                                       lower_name_until(s, prefix.size(), "("),
                                       insert_columns(s, prefix.size())};
        }
    }
    if (istarts_with_ascii(s, "UPDATE ")) {
        return UpdateStatementInfo{lower_name_until(s, 7, ""), set_columns(s),
                                   where_column(s).value_or("")};
    }
    for (std::string_view prefix : {"DELETE FROM ", "DELETE  FROM "}) {
        if (istarts_with_ascii(s, prefix)) {
            return DeleteStatementInfo{lower_name_until(s, prefix.size(), ";"),
                                       where_column(s).value_or("")};
        }
    }
    if (istarts_with_ascii(s, "SELECT ")) {
        static constexpr std::size_t kSelectLength = 7;
        const std::size_t from = ifind_ascii(s, " FROM ");
        if (from != kNpos) {
            // " FROM " may begin at the blank of "SELECT " itself: then the list is empty.
            const std::string_view list =
                from > kSelectLength ? s.substr(kSelectLength, from - kSelectLength) : "";
            return SelectStatementInfo{lower_name_until(s, from + 6, ";"), lowered_pieces(list),
                                       where_column(s)};
        }
    }
    return OtherStatementInfo{std::string(s)};
}

}  // namespace kivdb
