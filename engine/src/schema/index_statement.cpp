// Cutting CREATE INDEX statements into their parts.
#include "schema/index_statement.h"

#include <array>

#include "core/keywords.h"
#include "core/quoting.h"
#include "core/scanners.h"
#include "core/text_util.h"

namespace kivdb {

namespace {

constexpr std::size_t kNpos = std::string_view::npos;

struct OnSplit {
    std::string_view before;
    std::string_view after;
};

// The trimmed texts either side of the first " ON " outside literals.
std::optional<OnSplit> split_at_on(std::string_view text) {
    const std::size_t on = mask_upper(text).find(" ON ");
    if (on == kNpos) return std::nullopt;
    return OnSplit{trim(text.substr(0, on)), trim(text.substr(on + 4))};
}

// The text inside the "(" at `open` and the ")" that closes it; the rest of the text when the
// parenthesis is never closed.
std::string_view inside_parens(std::string_view text, std::size_t open) {
    if (const std::optional<std::size_t> close = find_matching_paren_from(text, open)) {
        return text.substr(open + 1, *close - open - 1);
    }
    return text.substr(open + 1);
}

struct TableAndItems {
    std::string_view table;
    std::string_view items;
    std::string_view after;  // what follows the item list: a partial index's WHERE
};

// The text after the ")" closing the "(" at `open`; empty when it is never closed.
std::string_view after_parens(std::string_view text, std::size_t open) {
    const std::optional<std::size_t> close = find_matching_paren_from(text, open);
    return close ? trim(text.substr(*close + 1)) : std::string_view();
}

// "t USING method (items)" or "t (items)".
Result<TableAndItems> table_and_items(std::string_view after_on) {
    const std::string masked = mask_upper(after_on);
    if (const std::size_t using_at = masked.find(" USING "); using_at != kNpos) {
        std::string_view rest = trim_start(after_on.substr(using_at + 7));
        std::size_t method_end = 0;
        while (method_end < rest.size() && rest[method_end] != '(' &&
               whitespace_length_at(rest, method_end) == 0) {
            ++method_end;
        }
        std::string_view list = trim(rest.substr(method_end));
        std::string_view after;
        if (!list.empty() && list.front() == '(') {
            after = after_parens(list, 0);
            list = inside_parens(list, 0);
        }
        return TableAndItems{trim(after_on.substr(0, using_at)), list, after};
    }
    const std::size_t open = masked.find('(');
    if (open == kNpos) return Error{"Missing column list in CREATE INDEX"};
    return TableAndItems{trim(after_on.substr(0, open)), inside_parens(after_on, open),
                         after_parens(after_on, open)};
}

// The WHERE predicate that ends the text after the item list (past any INCLUDE, WITH or
// TABLESPACE clause); empty when the index is not partial.
Result<std::string> partial_predicate(std::string_view after) {
    while (!after.empty() && after.back() == ';') after = trim(after.substr(0, after.size() - 1));
    const std::string padded = " " + std::string(after) + " ";
    const std::optional<std::size_t> where = find_keyword_outside_quotes(padded, " WHERE ");
    if (!where) return std::string();
    const std::string_view predicate = trim(std::string_view(padded).substr(*where + 7));
    if (predicate.empty()) return Error{"syntax error at end of input"};
    return std::string(predicate);
}

}  // namespace

Result<CreateIndexStatement> parse_create_index(std::string_view text) {
    const std::string masked = mask_upper(text);
    CreateIndexStatement statement;
    statement.unique = masked.find("UNIQUE INDEX") != kNpos;
    statement.if_not_exists = masked.find("IF NOT EXISTS") != kNpos;
    const std::string_view keyword = statement.unique ? "UNIQUE INDEX " : "INDEX ";
    const std::size_t at = masked.find(keyword);
    if (at == kNpos) return Error{"Bad CREATE INDEX syntax"};
    std::string_view rest = trim(text.substr(at + keyword.size()));
    if (istarts_with_ascii(rest, "IF NOT EXISTS ")) rest = trim(rest.substr(14));

    // An unnamed index ("CREATE INDEX ON t (...)") is named by the caller.
    const std::optional<OnSplit> on = istarts_with_ascii(rest, "ON ")
                                          ? std::optional<OnSplit>(OnSplit{{}, trim(rest.substr(3))})
                                          : split_at_on(rest);
    if (!on) return Error{"Missing ON clause in CREATE INDEX"};
    statement.name = to_lower_ascii(unquote_name(on->before));
    const Result<TableAndItems> parts = table_and_items(on->after);
    if (!parts) return Error{parts.error()};
    statement.table = read_qualified_name(parts->table).name;
    if (trim(parts->items).empty()) return Error{"No columns specified for index"};
    for (std::string_view item : split_top_level_commas(parts->items)) {
        statement.items.push_back(to_lower_ascii(trim(item)));
    }
    statement.nulls_not_distinct =
        find_keyword_outside_quotes(" " + mask_upper(parts->after) + " ", " NULLS NOT DISTINCT ")
            .has_value();
    Result<std::string> predicate = partial_predicate(parts->after);
    if (!predicate) return Error{predicate.error()};
    statement.predicate = std::move(*predicate);
    return statement;
}

std::string index_definition_items(const std::vector<std::string>& items,
                                   std::string_view predicate) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += ",";
        text += items[i];
    }
    if (!predicate.empty()) text += " WHERE " + std::string(predicate);
    return text;
}

IndexDefinitionParts split_index_definition(std::string_view items_text) {
    // Items never hold WHERE outside parentheses and literals: the first one starts the predicate.
    const std::optional<std::size_t> where = find_keyword_outside_quotes(items_text, " WHERE ");
    if (!where) return {trim(items_text), {}};
    return {trim(items_text.substr(0, *where)), trim(items_text.substr(*where + 7))};
}

std::optional<std::string> index_item_column(std::string_view item) {
    if (item.find('(') != kNpos) return std::nullopt;
    std::string column = to_lower_ascii(item);
    constexpr std::array<std::string_view, 4> kOrderWords = {" nulls first", " nulls last", " desc",
                                                             " asc"};
    for (std::string_view words : kOrderWords) {
        for (std::size_t at = column.find(words); at != std::string::npos;
             at = column.find(words)) {
            column.erase(at, words.size());
        }
    }
    // An operator class (title varchar_pattern_ops) chooses how the column is compared; the
    // key structure compares the column's own values whichever class is named.
    std::string_view name = trim(column);
    if (const std::size_t blank = name.rfind(' ');
        blank != std::string_view::npos && name.ends_with("_ops")) {
        name = trim(name.substr(0, blank));
    }
    return std::string(unquote_name(name));
}

Result<BitmapIndexStatement> parse_bitmap_index(std::string_view text) {
    const std::size_t at = mask_upper(text).find("BITMAP INDEX ");
    const std::size_t from = at == kNpos ? std::min<std::size_t>(13, text.size()) : at + 13;
    const std::optional<OnSplit> on = split_at_on(trim(text.substr(from)));
    if (!on) return Error{"BITMAP INDEX: missing ON"};
    const std::size_t open = on->after.find('(');
    if (open == kNpos) return Error{"BITMAP INDEX: missing columns"};
    const std::size_t close = on->after.rfind(')');
    const std::size_t end = close != kNpos && close > open ? close : on->after.size();
    BitmapIndexStatement statement;
    statement.name = to_lower_ascii(on->before);
    statement.table = to_lower_ascii(trim(on->after.substr(0, open)));
    statement.column = to_lower_ascii(trim(on->after.substr(open + 1, end - open - 1)));
    return statement;
}

}  // namespace kivdb
